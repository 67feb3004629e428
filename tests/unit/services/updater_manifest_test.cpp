/*
 * Tests read_update_manifest, which parses an update manifest, picks the entry for the given
 * platform and offers it only when the manifest version is above the current one, and
 * compare_versions, which orders semantic versions. A valid manifest with nothing newer is a
 * success holding an empty optional; an invalid one is an error text beginning "the update
 * manifest is invalid: ".
 */
#include <gtest/gtest.h>

#include "framework/services/updater.h"

namespace tavu::framework {
namespace {

const char* kGood = R"({"version": "0.2.0", "notes": "Faster", "pub_date": "2026-12-01T12:00:00Z",
  "platforms": {"linux-x86_64": {"url": "https://example.com/tavu", "signature": "c2ln"}}})";

TEST(UpdateManifest, OffersAHigherVersion) {
  auto offer = read_update_manifest(kGood, "linux-x86_64", "0.1.0");
  ASSERT_TRUE(offer.ok()) << offer.error();
  ASSERT_TRUE(offer->has_value());
  // The double dereference unwraps first the result and then the optional offer.
  const auto& o = **offer;
  EXPECT_EQ(o.version, "0.2.0");
  EXPECT_EQ(o.current_version, "0.1.0");
  EXPECT_EQ(o.notes, "Faster");
  EXPECT_EQ(o.date, "2026-12-01T12:00:00Z");
  EXPECT_EQ(o.url, "https://example.com/tavu");
  EXPECT_EQ(o.signature, "c2ln");
}

TEST(UpdateManifest, OffersNothingForTheSameOrALowerVersion) {
  // Equal and lower current versions alike give a successful read with no offer.
  for (const char* current : {"0.2.0", "0.3.0", "1.0.0"}) {
    auto offer = read_update_manifest(kGood, "linux-x86_64", current);
    ASSERT_TRUE(offer.ok()) << offer.error();
    EXPECT_FALSE(offer->has_value()) << current;
  }
}

TEST(UpdateManifest, RefusesBadManifests) {
  struct Case {
    std::string json, error;
  };
  // A valid platforms member shared by the cases that break only the version or the notes.
  const std::string p = R"("platforms": {"linux-x86_64": {"url": "https://e.com/t", "signature": "s"}})";
  for (const auto& c : {
           // A non-text version reads as missing, a two-part version is not semantic, an absent
           // platform is named in the error, and a plain http download address is refused.
           Case{"not json", "not a JSON object"},
           Case{"[1]", "not a JSON object"},
           Case{"{" + p + "}", "\"version\" is missing"},
           Case{R"({"version": 2, )" + p + "}", "\"version\" is missing"},
           Case{R"({"version": "v2", )" + p + "}", "\"version\" v2 is not a semantic version"},
           Case{R"({"version": "1.2", )" + p + "}", "\"version\" 1.2 is not a semantic version"},
           Case{R"({"version": "0.2.0"})", "\"platforms\" is missing"},
           Case{R"({"version": "0.2.0", "platforms": {"windows-x86_64": {}}})", "no entry for linux-x86_64"},
           Case{R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"signature": "s"}}})",
                "the linux-x86_64 entry has no \"url\""},
           Case{R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": "https://e.com/t"}}})",
                "the linux-x86_64 entry has no \"signature\""},
           Case{R"({"version": "0.2.0", "platforms": {"linux-x86_64": {"url": "http://e.com/t", "signature": "s"}}})",
                "the download address http://e.com/t does not use HTTPS"},
           Case{R"({"version": "0.2.0", "notes": 5, )" + p + "}", "\"notes\" is not a text"},
       }) {
    auto offer = read_update_manifest(c.json, "linux-x86_64", "0.1.0");
    ASSERT_FALSE(offer.ok()) << c.json;
    EXPECT_EQ(offer.error(), "the update manifest is invalid: " + c.error) << c.json;
  }
}

TEST(CompareVersions, FollowsSemanticVersionPrecedence) {
  struct Case {
    std::string a, b;
    int order;
  };
  // Precedence examples: 0.10.0 is above 0.9.0 because parts compare as numbers, a pre-release
  // sorts below its release, numeric identifiers compare numerically so beta.2 is below beta.11,
  // and build metadata after + is ignored.
  for (const auto& c :
       {Case{"0.1.0", "0.1.0", 0}, Case{"0.1.0", "0.2.0", -1}, Case{"1.0.0", "0.9.9", 1}, Case{"0.10.0", "0.9.0", 1},
        Case{"1.0.0-alpha", "1.0.0", -1}, Case{"1.0.0-alpha", "1.0.0-alpha.1", -1},
        Case{"1.0.0-alpha.1", "1.0.0-beta", -1}, Case{"1.0.0-beta.2", "1.0.0-beta.11", -1},
        Case{"1.0.0-rc.1", "1.0.0", -1}, Case{"1.0.0+build.5", "1.0.0", 0}}) {
    auto order = compare_versions(c.a, c.b);
    ASSERT_TRUE(order.has_value()) << c.a << " " << c.b;
    EXPECT_EQ(*order, c.order) << c.a << " vs " << c.b;
  }
  // Each malformed form gives no ordering: too few or too many parts, leading zeros, letters, and
  // empty pre-release parts.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "a.b.c", "1.2.3-", "1.2.-3"})
    EXPECT_FALSE(compare_versions(bad, "1.0.0").has_value()) << bad;
}

}  // namespace
}  // namespace tavu::framework
