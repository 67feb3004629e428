/*
 * Tests the shell's event handlers against the shared fixture: tray menu ids, tray icon clicks,
 * window close requests and global shortcut reports. Each is checked through the call log the
 * fakes write to, the fake backend's mute state and the app's exit code. The table-driven tests
 * reset the mute state, exit code and log after each row, so no row sees another row's effects.
 */
#include "lib/handlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace tavu::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HandlersTest : public ShellTest {
 protected:
  // Every test starts with one unmuted device, A, which becomes the backend's default because it
  // is added first.
  HandlersTest() { audio->add_device("A", false); }

  framework::TrayIcon& tray_icon() { return *app->tray_by_id("tray"); }
};

const std::vector<std::string> kShowSequence = {"window main unminimize", "window main show", "window main focus"};

TEST_F(HandlersTest, TrayMenuItems) {
  struct Case {
    std::string id;
    std::vector<std::string> window_calls;
    bool muted_after;
    std::optional<int> exit_code;
  };
  // Ids are matched exactly: "Show" differs from "show" only in case and, like the empty id, does
  // nothing. The toggle row expects the 128x128 window icon, the size MuteControllerTest checks
  // for the muted state.
  const Case cases[] = {
      {"show", kShowSequence, false, {}},
      {"toggle_mute", {"window main icon 128x128"}, true, {}},
      {"quit", {}, false, 0},
      {"Show", {}, false, {}},
      {"", {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("menu id \"" + c.id + "\"");
    on_tray_menu_event(*app, framework::MenuEvent{c.id});
    EXPECT_EQ(log_of("window"), c.window_calls);
    EXPECT_EQ(audio->muted("A"), c.muted_after);
    EXPECT_EQ(app->exit_code, c.exit_code);
    // Reset through the backend before the log is cleared, so this set's own log entry does not
    // leak into the next row.
    ASSERT_TRUE(audio->set_device_mute("A", false).ok());
    app->exit_code.reset();
    app->log->clear();
  }
}

TEST_F(HandlersTest, TrayToggleActsAsAPressWithPushToTalk) {
  // With push-to-talk on, the toggle item acts as a hotkey press, and a press only unmutes.
  set_ptt(true);
  on_tray_menu_event(*app, framework::MenuEvent{"toggle_mute"});
  EXPECT_THAT(log_of("audio"), IsEmpty()) << "already unmuted: a press changes nothing";

  ASSERT_TRUE(audio->set_device_mute("A", true).ok());
  app->log->clear();
  on_tray_menu_event(*app, framework::MenuEvent{"toggle_mute"});
  EXPECT_THAT(log_of("audio"), ElementsAre("audio set_mute A false"));
}

TEST_F(HandlersTest, ShowWithoutAMainWindowDoesNothing) {
  app->remove_window("main");
  on_tray_menu_event(*app, framework::MenuEvent{"show"});
  // A default-constructed tray icon event must not reach the missing window either; nothing at all
  // is logged.
  on_tray_icon_event(tray_icon(), framework::TrayIconEvent{});
  EXPECT_THAT(app->log->entries(), IsEmpty());
}

TEST_F(HandlersTest, FailingWindowOperationsAreIgnored) {
  app->window("main")->fail_with = "window is gone";
  on_tray_menu_event(*app, framework::MenuEvent{"show"});
  // All three window steps are still attempted, in order, after the first one fails.
  EXPECT_EQ(log_of("window"), kShowSequence);
}

TEST_F(HandlersTest, TrayIconEvents) {
  using Kind = framework::TrayIconEvent::Kind;
  using framework::MouseButton;
  using framework::MouseButtonState;
  struct Case {
    const char* name;
    framework::TrayIconEvent event;
    bool shows_main;
  };
  // Only a left click, on press or on release, shows the main window; no tray icon event touches
  // the mute state.
  const Case cases[] = {
      {"left press", {Kind::click, MouseButton::left, MouseButtonState::down}, true},
      {"left release", {Kind::click, MouseButton::left, MouseButtonState::up}, true},
      {"right press", {Kind::click, MouseButton::right, MouseButtonState::down}, false},
      {"right release", {Kind::click, MouseButton::right, MouseButtonState::up}, false},
      {"middle click", {Kind::click, MouseButton::middle, MouseButtonState::up}, false},
      {"left double click", {Kind::double_click, MouseButton::left, MouseButtonState::up}, false},
      {"enter", {Kind::enter, MouseButton::left, MouseButtonState::up}, false},
      {"move", {Kind::move, MouseButton::left, MouseButtonState::up}, false},
      {"leave", {Kind::leave, MouseButton::left, MouseButtonState::up}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    on_tray_icon_event(tray_icon(), c.event);
    EXPECT_EQ(app->log->entries(), c.shows_main ? kShowSequence : std::vector<std::string>{});
    EXPECT_FALSE(audio->muted("A"));
    app->log->clear();
  }
}

TEST_F(HandlersTest, CloseOfMainIsHiddenAndPreventedOthersAreLeftAlone) {
  using Kind = framework::WindowEvent::Kind;
  struct Case {
    std::string label;
    Kind kind;
    bool hidden_and_prevented;
  };
  const Case cases[] = {
      {"main", Kind::close_requested, true},
      {"overlay", Kind::close_requested, false},
      {"main", Kind::focused, false},
      {"main", Kind::destroyed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto window = app->window(c.label);
    // Made visible first so that a hide shows up as a change.
    window->visible = true;
    framework::WindowEvent event;
    event.kind = c.kind;
    hide_main_on_close(*window, event);
    EXPECT_EQ(event.close_prevented, c.hidden_and_prevented);
    EXPECT_EQ(window->visible, !c.hidden_and_prevented);
  }
}

TEST_F(HandlersTest, ShortcutReportsDriveTheHotkeyOnlyWhenOneIsStored) {
  struct Case {
    std::string name;
    std::optional<std::string> stored_hotkey;
    framework::Shortcut reported;
    bool muted_after_press, muted_after_release;
    std::vector<std::string> audio_calls;
    bool anything_logged;
  };
  // With no stored hotkey the reports are ignored and A stays muted. With one stored, a press
  // unmutes and a release mutes again under push-to-talk, even though the reported Alt+F9 differs
  // from the stored Ctrl+M.
  const Case cases[] = {
      {"no stored hotkey", std::nullopt, {framework::kModControl, "M"}, true, true, {}, false},
      // Any registered shortcut counts; the text is not compared.
      {"a stored hotkey",
       "Ctrl+M",
       {framework::kModAlt, "F9"},
       false,
       true,
       {"audio set_mute A false", "audio set_mute A true"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_hotkey(c.stored_hotkey);
    set_ptt(true);
    ASSERT_TRUE(audio->set_device_mute("A", true).ok());
    // Cleared after the reset so that the audio calls compared are only the ones the handler made.
    app->log->clear();

    on_global_shortcut(*app, c.reported, framework::ShortcutState::pressed);
    EXPECT_EQ(audio->muted("A"), c.muted_after_press);
    on_global_shortcut(*app, c.reported, framework::ShortcutState::released);
    EXPECT_EQ(audio->muted("A"), c.muted_after_release);
    EXPECT_EQ(log_of("audio"), c.audio_calls);
    EXPECT_EQ(!app->log->entries().empty(), c.anything_logged);
  }
}

TEST_F(HandlersTest, PoisonedHotkeyLockIsAFatalStop) {
  // A poisoned hotkey lock makes the handler throw FatalStop rather than go on.
  poison(state->hotkey);
  EXPECT_THROW(on_global_shortcut(*app, framework::Shortcut{}, framework::ShortcutState::pressed), FatalStop);
}

}  // namespace
}  // namespace tavu::testing
