// Session grouping and session ids.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/session_groups.h"
#include "audio/session_id.h"

namespace tavu::audio {
namespace {

// A quiet NaN peak, used to check that NaN never wins the highest-peak comparison and that a
// stored NaN gives way to a real reading.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Icon lookup handed to SessionGroups. A reading with a path gets an icon made from that path. The
// name "Sandboxed Player" gets one without a path. Anything else gets none, so the cases show
// whose reading supplied a group's icon.
std::optional<std::string> fake_icon(const SessionReading& reading) {
  if (reading.path) return "icon of " + *reading.path;
  if (reading.name == "Sandboxed Player") return "icon of the player";  // known by more than a path
  return std::nullopt;
}

// Readings are folded into one session per exact executable name, kept in the order first seen.
// Peak is the highest seen, while volume, mute, path and icon come from the first reading of that
// name.
TEST(SessionGroups, OneRecordPerExecutableName) {
  struct Case {
    const char* what;
    std::vector<SessionReading> readings;
    std::vector<AudioSession> expected;
  };
  // Readings list name, path, volume, mute and peak. Expected sessions list id, name, volume,
  // mute, path, icon and peak. In the first case, peaks 0.2 and 0.6 fold to 0.6, while volume 0.8
  // and unmuted come from the first reading even though the second is muted.
  const std::vector<Case> cases = {
      {"two processes of one executable: highest peak, the first's volume and mute",
       {{"player", "/usr/bin/player", 0.8f, false, 0.2f}, {"player", "/usr/bin/player", 0.3f, true, 0.6f}},
       {{"render:player", "player", 0.8f, false, "/usr/bin/player", "icon of /usr/bin/player", 0.6f}}},
      {"a lower later peak does not replace",
       {{"player", "/usr/bin/player", 0.5f, false, 0.6f}, {"player", "/usr/bin/player", 0.5f, false, 0.2f}},
       {{"render:player", "player", 0.5f, false, "/usr/bin/player", "icon of /usr/bin/player", 0.6f}}},
      {"a NaN peak never replaces",
       {{"player", "/usr/bin/player", 0.5f, false, 0.3f}, {"player", "/usr/bin/player", 0.5f, false, nan}},
       {{"render:player", "player", 0.5f, false, "/usr/bin/player", "icon of /usr/bin/player", 0.3f}}},
      {"the same file name in two folders: path and icon of the first",
       {{"tool", "/opt/a/tool", 1.0f, false, 0.0f}, {"tool", "/opt/b/tool", 0.2f, true, 0.1f}},
       {{"render:tool", "tool", 1.0f, false, "/opt/a/tool", "icon of /opt/a/tool", 0.1f}}},
      {"processes that cannot be queried form one Unknown entry without path or icon",
       {{"Unknown", std::nullopt, 0.4f, true, 0.0f}, {"Unknown", std::nullopt, 1.0f, false, 0.5f}},
       {{"render:Unknown", "Unknown", 0.4f, true, std::nullopt, std::nullopt, 0.5f}}},
      {"names are compared case-sensitively, in the order first seen",
       {{"App", "/a/App", 1.0f, false, 0.0f}, {"app", "/a/app", 0.5f, true, 0.0f}},
       {{"render:App", "App", 1.0f, false, "/a/App", "icon of /a/App", 0.0f},
        {"render:app", "app", 0.5f, true, "/a/app", "icon of /a/app", 0.0f}}},
      {"an application without a path may still have an icon",
       {{"Sandboxed Player", std::nullopt, 0.7f, false, 0.1f}},
       {{"render:Sandboxed Player", "Sandboxed Player", 0.7f, false, std::nullopt, "icon of the player", 0.1f}}},
      {"nothing", {}, {}},
  };
  // A fresh render-flow group for each case, so ids carry the render: prefix and nothing carries
  // over between cases. Comparing the serialized JSON checks every field at once.
  for (const auto& c : cases) {
    SessionGroups groups(false, fake_icon);
    for (const auto& r : c.readings) groups.add(r);
    EXPECT_EQ(to_json(groups.take()), to_json(c.expected)) << c.what;
  }
}

// An ordinary comparison against NaN is false, so 0.4 lands here only if a stored NaN is treated
// as replaceable.
TEST(SessionGroups, StoredNaNPeakGivesWayToARealReading) {
  SessionGroups groups(false, fake_icon);
  groups.add({"player", "/usr/bin/player", 0.5f, false, nan});
  groups.add({"player", "/usr/bin/player", 0.5f, false, 0.4f});
  EXPECT_EQ(groups.take().at(0).peak, 0.4f);
}

// With the capture flag set, ids use the capture: prefix. The counter shows the lookup runs once
// per distinct name: two recorder readings and one Unknown reading make 2 calls. A lookup that
// returns nothing leaves icon_base64 empty.
TEST(SessionGroups, CaptureFlowAndOneIconLookupPerName) {
  int lookups = 0;
  SessionGroups groups(true, [&](const SessionReading&) -> std::optional<std::string> {
    ++lookups;
    return std::nullopt;
  });
  groups.add({"recorder", "/usr/bin/recorder", 1.0f, false, 0.0f});
  groups.add({"recorder", "/usr/bin/recorder", 1.0f, false, 0.0f});
  groups.add({"Unknown", std::nullopt, 1.0f, false, 0.0f});
  const auto sessions = groups.take();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].id, "capture:recorder");
  EXPECT_EQ(sessions[0].icon_base64, std::nullopt);
  EXPECT_EQ(sessions[1].id, "capture:Unknown");
  EXPECT_EQ(lookups, 2);
}

// The id splits at its colons into exactly two parts. Only an exact lowercase "capture" first part
// means capture; any other first part, empty included, means render. The name may be empty. A
// third part rejects the id, even when it comes from a drive-letter path.
TEST(SessionId, ParsesExactlyTwoPartsAtTheColons) {
  struct Case {
    const char* id;
    std::optional<SessionTarget> expected;
  };
  const std::vector<Case> cases = {
      {"render:player", SessionTarget{false, "player"}},
      {"capture:recorder", SessionTarget{true, "recorder"}},
      {"Capture:recorder", SessionTarget{false, "recorder"}},
      {"CAPTURE:recorder", SessionTarget{false, "recorder"}},
      {"anything:player", SessionTarget{false, "player"}},
      {":player", SessionTarget{false, "player"}},
      {"capture:", SessionTarget{true, ""}},
      {":", SessionTarget{false, ""}},
      {"player", std::nullopt},
      {"", std::nullopt},
      {"render:a:b", std::nullopt},
      {"::", std::nullopt},
      {"capture:C:\\apps\\x.exe", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_session_id(c.id);
    // A presence mismatch ends the whole test here, before the optional on either side is
    // dereferenced.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.id;
    if (!parsed) continue;
    EXPECT_EQ(parsed->capture, c.expected->capture) << c.id;
    EXPECT_EQ(parsed->name, c.expected->name) << c.id;
  }
}

// This is the form parse_session_id reads back for any name without a colon.
TEST(SessionId, IsTheFlowWordAColonAndTheName) {
  EXPECT_EQ(session_id(false, "player"), "render:player");
  EXPECT_EQ(session_id(true, "Unknown"), "capture:Unknown");
}

}  // namespace
}  // namespace tavu::audio
