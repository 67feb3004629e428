// Overlay commands: the window, the lock, the position and the look with its events.
#include <gtest/gtest.h>

#include "unit/commands/command_fixture.h"

namespace tavu::testing {
namespace {

class OverlayCommandsTest : public CommandTest {
 protected:
  std::shared_ptr<FakeWindow> overlay() { return app->window("overlay"); }
};

// Click-through is switched on before the call, so any change the setter made to it would show;
// the empty log match at the end shows that neither call touched it.
TEST_F(OverlayCommandsTest, EnabledShowsOrHidesAndLeavesClickThroughAlone) {
  overlay()->ignore_cursor_events = true;
  ASSERT_TRUE(call("set_overlay_enabled", R"({"enabled":true})").ok);
  EXPECT_TRUE(overlay()->visible);
  EXPECT_TRUE(overlay()->ignore_cursor_events);
  EXPECT_TRUE(saved().overlay_enabled);
  EXPECT_EQ(call("get_overlay_enabled").json, "true");

  ASSERT_TRUE(call("set_overlay_enabled", R"({"enabled":false})").ok);
  EXPECT_FALSE(overlay()->visible);
  EXPECT_FALSE(saved().overlay_enabled);
  EXPECT_EQ(call("get_overlay_enabled").json, "false");
  // The fake window logs its operations; no "ignore_cursor_events" line means neither setter
  // reached that operation.
  EXPECT_TRUE(app->log->matching("window overlay ignore_cursor_events").empty());
}

// The lock is kept in three places at once: the guarded state flag, the saved setting and the
// window's click-through. Passthrough sets all three to its argument, and the toggle flips them.
// The sequence here runs true, false, true, false.
TEST_F(OverlayCommandsTest, LockAndToggleSetStateSettingsAndClickThrough) {
  auto expect_locked = [&](bool locked) {
    EXPECT_EQ(**state->overlay_locked.lock(), locked);
    EXPECT_EQ(saved().overlay_locked, locked);
    EXPECT_EQ(overlay()->ignore_cursor_events, locked);
  };
  ASSERT_TRUE(call("set_overlay_passthrough", R"({"enabled":true})").ok);
  expect_locked(true);
  ASSERT_TRUE(call("toggle_lock_overlay").ok);
  expect_locked(false);
  ASSERT_TRUE(call("toggle_lock_overlay").ok);
  expect_locked(true);
  ASSERT_TRUE(call("set_overlay_passthrough", R"({"enabled":false})").ok);
  expect_locked(false);
}

// With no overlay window, enabling and locking still update the settings. Moving has nothing to
// move, so saving the position finds nothing to store, and the getter answers its fallback of
// [0,0].
TEST_F(OverlayCommandsTest, WithoutTheWindowStateAndSettingsStillChange) {
  app->remove_window("overlay");
  ASSERT_TRUE(call("set_overlay_enabled", R"({"enabled":true})").ok);
  ASSERT_TRUE(call("toggle_lock_overlay").ok);
  ASSERT_TRUE(call("set_overlay_position", R"({"x":5,"y":6})").ok);
  ASSERT_TRUE(call("save_overlay_position").ok);
  EXPECT_TRUE(saved().overlay_enabled);
  EXPECT_TRUE(saved().overlay_locked);
  // The saved x stays unset because save_overlay_position had no window to read.
  EXPECT_EQ(saved().overlay_position_x, std::nullopt);
  EXPECT_EQ(call("get_overlay_position").json, "[0,0]");
}

// fail_with makes every fake window operation fail. Each command then ignores the failure instead
// of answering it.
TEST_F(OverlayCommandsTest, FailingWindowOperationsAreDropped) {
  overlay()->position = {40, 50};
  overlay()->fail_with = "the window is gone";
  // The failed show is dropped, so the setter still answers null rather than an error text.
  EXPECT_EQ(call("set_overlay_enabled", R"({"enabled":true})").json, "null");
  // The window holds {40, 50}, but the failing read makes the getter answer [0,0].
  EXPECT_EQ(call("get_overlay_position").json, "[0,0]");
  ASSERT_TRUE(call("save_overlay_position").ok);
  EXPECT_EQ(saved().overlay_position_x, std::nullopt);
}

// Moving the window alone never writes the settings file. Only save_overlay_position stores the
// current window position.
TEST_F(OverlayCommandsTest, PositionIsMovedFreelyAndSavedOnRequest) {
  ASSERT_TRUE(call("set_overlay_position", R"({"x":-1200,"y":35})").ok);
  EXPECT_EQ(overlay()->position, (framework::PhysicalPosition{-1200, 35}));
  EXPECT_EQ(call("get_overlay_position").json, "[-1200,35]");
  EXPECT_FALSE(settings_written());

  ASSERT_TRUE(call("save_overlay_position").ok);
  EXPECT_EQ(saved().overlay_position_x, -1200.0);
  EXPECT_EQ(saved().overlay_position_y, 35.0);
  // The saved coordinates are floating numbers, so the file text holds "-1200.0" rather than
  // "-1200".
  EXPECT_NE(read_file(settings_dir.path() / "config.json").find("-1200.0"), std::string::npos);
}

// The corner is only stored: a null corner clears it back to unset, and no event is emitted for
// either change.
TEST_F(OverlayCommandsTest, CornerIsSavedOnly) {
  ASSERT_TRUE(call("set_overlay_corner", R"({"corner":"top-right"})").ok);
  EXPECT_EQ(call("get_overlay_corner").json, "\"top-right\"");
  ASSERT_TRUE(call("set_overlay_corner", R"({"corner":null})").ok);
  EXPECT_EQ(call("get_overlay_corner").json, "null");
  EXPECT_EQ(saved().overlay_corner, std::nullopt);
  EXPECT_TRUE(app->log->matching("emit").empty());
}

// One row per look setting. failure_line is the prefix printed to stdout when the event cannot be
// emitted; the error text follows it.
struct LookCase {
  const char* setter;
  const char* getter;
  const char* args;
  const char* event;
  const char* answer;  // the getter's answer and the event's payload
  const char* failure_line;
};

// The opacity row with 1 shows that a whole number comes back as "1.0". The icon size 64 likewise
// answers "64.0".
const LookCase kLooks[] = {
    {"set_overlay_opacity", "get_overlay_opacity", R"({"opacity":0.5})", "overlay-opacity-changed", "0.5",
     "Failed to emit opacity event: "},
    {"set_overlay_opacity", "get_overlay_opacity", R"({"opacity":1})", "overlay-opacity-changed", "1.0",
     "Failed to emit opacity event: "},
    {"set_overlay_icon_size", "get_overlay_icon_size", R"({"size":64})", "overlay-icon-size-changed", "64.0",
     "Failed to emit icon size event: "},
    {"set_overlay_shape", "get_overlay_shape", R"({"shape":"hexagon"})", "overlay-shape-changed", "\"hexagon\"",
     "Failed to emit shape event: "},
    {"set_overlay_visualizer", "get_overlay_visualizer", R"({"visualizer":"bars"})", "overlay-visualizer-changed",
     "\"bars\"", "Failed to emit visualizer event: "},
    {"set_overlay_border_color", "get_overlay_border_color", R"({"color":"#ff0000"})", "overlay-border-color-changed",
     "\"#ff0000\"", "Failed to emit border color event: "},
};

// For each row the setter must emit exactly one event, "emit <event> <answer>", and the getter
// must then give the same value. Only the opacity setter prints a success line to stdout.
TEST_F(OverlayCommandsTest, LookSettersSaveThenEmit) {
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.args);
    // The log is cleared per row so that the single-emit check sees only this setter's line.
    app->log->clear();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(call(look.setter, look.args).ok);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(app->log->matching("emit"),
              std::vector<std::string>{std::string("emit ") + look.event + " " + look.answer});
    EXPECT_EQ(call(look.getter).json, look.answer);
    const bool opacity = std::string(look.setter) == "set_overlay_opacity";
    EXPECT_EQ(out, opacity ? "Successfully emitted opacity event globally\n" : "");
  }
}

// emit_error makes every emit fail. The setter still answers null and prints its failure line, and
// the getter already gives the new value, so the save is done before the emit is tried.
TEST_F(OverlayCommandsTest, AFailedEmitIsALineAndTheSettingStaysSaved) {
  app->emit_error = "no page listens";
  for (const auto& look : kLooks) {
    SCOPED_TRACE(look.args);
    ::testing::internal::CaptureStdout();
    Answer answer = call(look.setter, look.args);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer.json, "null");
    EXPECT_EQ(out, std::string(look.failure_line) + "no page listens\n");
    EXPECT_EQ(call(look.getter).json, look.answer);
  }
}

// These defaults come from an empty settings folder. settings_written stays false, so reading does
// not create the file.
TEST_F(OverlayCommandsTest, GettersGiveTheDefaultsWithoutAFile) {
  EXPECT_EQ(call("get_overlay_opacity").json, "0.85");
  EXPECT_EQ(call("get_overlay_icon_size").json, "48.0");
  EXPECT_EQ(call("get_overlay_shape").json, "\"circle\"");
  EXPECT_EQ(call("get_overlay_visualizer").json, "\"glow\"");
  EXPECT_EQ(call("get_overlay_border_color").json, "\"#22c55e\"");
  EXPECT_EQ(call("get_overlay_corner").json, "null");
  EXPECT_FALSE(settings_written());
}

}  // namespace
}  // namespace tavu::testing
