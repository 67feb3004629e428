// The embedded asset table: exact-key lookup, decoding, stored sizes and the script hashes.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "asset_table.h"
#include "embedded_assets.h"

namespace tavu::config {
namespace {

namespace fs = std::filesystem;

std::string read_dist_file(const std::string& key) {
  // Keys begin with '/', which is dropped so the rest is a path under the build output folder; a
  // missing file reads as an empty string.
  std::ifstream in(fs::path(TAVU_TEST_DIST_DIR) / key.substr(1), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string as_text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(EmbeddedAssets, EveryFileOfTheBuildOutputIsStoredUnderItsKey) {
  std::set<std::string> expected;
  for (const auto& entry : fs::recursive_directory_iterator(TAVU_TEST_DIST_DIR)) {
    // Each expected key is '/' plus the file's path relative to the folder, with forward slashes
    // on every platform.
    if (entry.is_regular_file()) expected.insert("/" + fs::relative(entry.path(), TAVU_TEST_DIST_DIR).generic_string());
  }
  EmbeddedAssets assets;
  std::set<std::string> listed;
  for (const auto& entry : assets.list()) listed.insert(std::string(entry.key));
  // Set equality means no file is missing from the table and no extra key is listed.
  EXPECT_EQ(listed, expected);
  for (const auto& key : expected) {
    auto decoded = assets.get(key);
    ASSERT_TRUE(decoded) << key;
    EXPECT_EQ(as_text(*decoded), read_dist_file(key)) << key;
  }
}

TEST(EmbeddedAssets, ListGivesStoredNotDecodedSizes) {
  EmbeddedAssets assets;
  for (const auto& entry : assets.list()) {
    // list() gives the compressed bytes. Decoding them must give the file's size, which must
    // differ from the stored size, so the reported size is the stored one.
    auto decoded = brotli_decode(entry.stored);
    ASSERT_TRUE(decoded) << entry.key;
    // list() hands out the same stored data as the generated table for that key.
    EXPECT_EQ(entry.stored.size(), find_asset(generated::kAssetTable, entry.key)->stored.size()) << entry.key;
    EXPECT_EQ(decoded->size(), read_dist_file(std::string(entry.key)).size()) << entry.key;
    EXPECT_NE(entry.stored.size(), decoded->size()) << entry.key;
  }
}

TEST(EmbeddedAssets, OnlyTheExactKeyFindsAnEntry) {
  EmbeddedAssets assets;
  ASSERT_TRUE(assets.get("/index.html"));
  // Case, slashes, surrounding spaces, prefixes and extensions are not normalised; only a
  // byte-for-byte equal key matches.
  for (const char* key : {"/Index.html", "index.html", "/index.html/", "/index.htm", "//index.html", "/index.html ", "",
                          "/", "/assets", "/nothing.js", "/INDEX.HTML"}) {
    EXPECT_FALSE(assets.get(key)) << '"' << key << '"';
  }
}

TEST(EmbeddedAssets, EachGetReturnsANewEqualBuffer) {
  EmbeddedAssets assets;
  auto first = assets.get("/index.html");
  auto second = assets.get("/index.html");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // Different data pointers show each get allocates a new buffer. Flipping a byte in one result
  // leaves later results unchanged.
  EXPECT_NE(first->data(), second->data());
  (*first)[0] ^= 0xff;
  EXPECT_EQ(as_text(*assets.get("/index.html")), as_text(*second));
}

TEST(EmbeddedAssets, ContentHashesNameEveryDecodedScript) {
  // sodium_init returns 0 or 1 when the library is ready and -1 on failure.
  ASSERT_GE(sodium_init(), 0);
  EmbeddedAssets assets;
  std::vector<std::string> expected;
  for (const auto& entry : assets.list()) {
    if (!entry.key.ends_with(".js")) continue;
    auto script = assets.get(entry.key);
    ASSERT_TRUE(script);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, script->data(), script->size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    // Each token is the SHA-256 of a decoded .js entry, in list order, in base64 with the standard
    // alphabet, quoted and prefixed as a CSP hash source.
    expected.push_back(std::string("'sha256-") + b64 + "'");
  }
  ASSERT_FALSE(expected.empty());
  const auto hashes = assets.content_hashes("/index.html");
  EXPECT_EQ(hashes, expected);
  // 8 characters for the quote and prefix, 44 base64 characters for 32 bytes, and 1 closing quote
  // make 53.
  for (const auto& h : hashes) EXPECT_EQ(h.size(), 53u) << h;
  EXPECT_EQ(assets.content_hashes("/no-such-page.html"), expected);  // the global list applies to every page
}

TEST(AssetTable, AnEmptyTableAnswersNone) {
  // A table with zero entries and empty parts: lookups find nothing and each accessor answers
  // empty.
  const AssetTable empty{0, {}, {}, {}};
  EXPECT_EQ(find_asset(empty, "/index.html"), nullptr);
  EmbeddedAssets assets(empty);
  EXPECT_FALSE(assets.get("/index.html"));
  EXPECT_TRUE(assets.list().empty());
  EXPECT_TRUE(assets.content_hashes("/index.html").empty());
}

TEST(BrotliDecode, IncompleteOrCorruptStreamsGiveNone) {
  const AssetSlot* slot = find_asset(generated::kAssetTable, "/index.html");
  ASSERT_NE(slot, nullptr);
  const std::vector<uint8_t> whole(slot->stored.begin(), slot->stored.end());
  ASSERT_TRUE(brotli_decode(whole));

  // Dropping the last byte, appending one, 64 bytes of 0xff and an empty input must each fail
  // rather than yield partial data.
  std::vector<uint8_t> truncated(whole.begin(), whole.end() - 1);
  EXPECT_FALSE(brotli_decode(truncated));
  std::vector<uint8_t> trailing = whole;
  trailing.push_back(0x42);
  EXPECT_FALSE(brotli_decode(trailing));
  std::vector<uint8_t> garbage(64, 0xff);
  EXPECT_FALSE(brotli_decode(garbage));
  EXPECT_FALSE(brotli_decode({}));
}

TEST(BrotliDecode, StreamsLargerThanTheWindowsDecodeWhole) {
  // Find the largest entry; with the real front end it spans many 4096-byte windows.
  const AssetSlot* largest = nullptr;
  // Picks the entry with the most stored bytes; a tie keeps the earlier one.
  for (const auto& slot : generated::kAssetTable.slots) {
    if (!largest || slot.stored.size() > largest->stored.size()) largest = &slot;
  }
  ASSERT_NE(largest, nullptr);
  auto decoded = brotli_decode(largest->stored);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(as_text(*decoded), read_dist_file(std::string(largest->key)));
}

}  // namespace
}  // namespace tavu::config
