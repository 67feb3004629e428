/*
 * Checks setup_app against a FakeAppHandle rooted in a temporary home directory. run_setup creates
 * the voice-gate and Discord command channels, keeps their receiving ends, and passes the sending
 * ends with a SoundPlayer to setup_app. gate_log and discord_log then drain whatever setup_app
 * sent into short strings. Tests write config.json first, then check the registered AppState, the
 * tray, the overlay and main windows, the shortcut registrations and the ordered log of overlay
 * calls.
 */
#include "lib/startup/setup_app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/app_state.h"
#include "support/fake_app_handle.h"
#include "support/test_home.h"

namespace tavu {
namespace {

using testing::FakeAppHandle;

TEST(OverlayStartPosition, TruncatesClampsAndNeedsBothCoordinates) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Fractions truncate toward zero (12.9 → 12, −12.9 → −12). Values beyond int32, and infinity,
  // clamp to the nearest limit. NaN gives 0.
  const std::pair<double, int32_t> cases[] = {
      {12.9, 12},       {-12.9, -12},         {1e12, kMax},          {-1e12, kMin}, {std::nan(""), 0},
      {INFINITY, kMax}, {2147483647.9, kMax}, {-2147483648.5, kMin}, {0.0, 0},
  };
  for (auto [saved, expected] : cases) EXPECT_EQ(overlay_coordinate(saved), expected) << saved;
  // A missing coordinate discards the other one, so (5, none) starts at the origin, not at (5, 0).
  EXPECT_EQ(overlay_start_position(5.0, std::nullopt), (framework::PhysicalPosition{0, 0}));
  EXPECT_EQ(overlay_start_position(std::nullopt, 5.0), (framework::PhysicalPosition{0, 0}));
  EXPECT_EQ(overlay_start_position(5.5, -7.5), (framework::PhysicalPosition{5, -7}));
}

class SetupApp : public ::testing::Test {
 protected:
  // Writes the settings file in the fake's home, where setup_app looks for config.json.
  void write_settings(const std::string& json) { testing::write_file(home.path() / "config.json", json); }

  // Each call makes fresh channels, and emplace replaces any earlier receivers, so the logs hold
  // only what this run sent.
  Status run_setup() {
    auto [gate_tx, gate_rx] = make_channel<audio::VoiceGateCommand>();
    auto [discord_tx, discord_rx] = make_channel<discord::DiscordCommand>();
    gate_messages.emplace(std::move(gate_rx));
    discord_messages.emplace(std::move(discord_rx));
    return setup_app(
        *app, StartupValues{std::move(gate_tx), std::move(discord_tx), std::make_shared<audio::SoundPlayer>(nullptr)});
  }

  std::vector<std::string> gate_log() {
    std::vector<std::string> out;
    // try_recv does not wait, so the loop ends as soon as the queue is empty.
    while (auto m = gate_messages->try_recv()) {
      std::visit(
          [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // Any command type not listed here is recorded as "reset".
            if constexpr (std::is_same_v<T, audio::SetEnabled>)
              out.push_back(std::string("enabled ") + (c.enabled ? "true" : "false"));
            else if constexpr (std::is_same_v<T, audio::SetThreshold>)
              out.push_back("threshold " + std::to_string(c.threshold));
            else if constexpr (std::is_same_v<T, audio::SetDelay>)
              out.push_back("delay " + std::to_string(c.delay_ms));
            else if constexpr (std::is_same_v<T, audio::SetCallback>)
              out.push_back("callback");
            else
              out.push_back("reset");
          },
          *m);
    }
    return out;
  }

  std::vector<std::string> discord_log() {
    std::vector<std::string> out;
    while (auto m = discord_messages->try_recv()) {
      // Any Discord command other than the two checked is recorded as "muted".
      if (auto* p = std::get_if<discord::SetPresenceEnabled>(&*m))
        out.push_back(std::string("presence ") + (p->enabled ? "true" : "false"));
      else if (auto* s = std::get_if<discord::SetCustomStatus>(&*m))
        out.push_back("status " + s->text);
      else
        out.push_back("muted");
    }
    return out;
  }

  testing::TempDir home;
  // home is declared before app, so home.path() is already valid when app is initialised.
  std::shared_ptr<FakeAppHandle> app = FakeAppHandle::create(home.path());
  std::optional<Receiver<audio::VoiceGateCommand>> gate_messages;
  std::optional<Receiver<discord::DiscordCommand>> discord_messages;
};

TEST_F(SetupApp, WithoutSettingsBuildsTheTrayAndRegistersState) {
  ASSERT_TRUE(run_setup().ok());
  auto state = app->try_state<AppState>();
  ASSERT_TRUE(state);
  // With no saved hotkey, AppState holds nullopt and no shortcut is registered.
  EXPECT_EQ(**state->hotkey.lock(), std::nullopt);
  EXPECT_TRUE(app->shortcuts.registered().empty());
  auto tray = app->tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->config.id, "tray");
  EXPECT_FALSE(tray->config.show_menu_on_left_click);
  EXPECT_FALSE(tray->config.tooltip.has_value());
  ASSERT_EQ(tray->config.menu.size(), 3u);
  EXPECT_EQ(tray->config.menu[0].id, "show");
  EXPECT_EQ(tray->config.menu[0].text, "Show Tavu");
  EXPECT_EQ(tray->config.menu[1].id, "toggle_mute");
  EXPECT_EQ(tray->config.menu[1].text, "Mute/Unmute");
  EXPECT_EQ(tray->config.menu[2].id, "quit");
  EXPECT_EQ(tray->config.menu[2].text, "Quit");
  EXPECT_EQ(tray->config.icon.width, 34u);  // the unmuted image, fitted to the tray
  // Setup without settings does not write a config.json of its own.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "config.json"));
  // The overlay stays hidden, at the origin, with no shadow; "main" shows the unmuted icon.
  auto overlay = app->window("overlay");
  EXPECT_FALSE(overlay->visible);
  EXPECT_FALSE(overlay->shadow);
  EXPECT_EQ(overlay->position, (framework::PhysicalPosition{0, 0}));
  EXPECT_EQ(app->window("main")->icon.width, 32u);
}

TEST_F(SetupApp, SendsTheSavedWorkerSettingsTwiceAroundTheCallback) {
  write_settings(R"({"auto_mute_enabled": true, "auto_mute_threshold": 0.25, "auto_mute_delay": 500,
                     "discord_rpc_enabled": true, "discord_custom_status": "In a call"})");
  ASSERT_TRUE(run_setup().ok());
  // The gate settings are sent in the order enabled, threshold, delay both before and after the
  // callback. Discord presence is sent twice, with the custom status after the second, and both
  // sequences are compared in full.
  EXPECT_EQ(gate_log(), (std::vector<std::string>{"enabled true", "threshold 0.250000", "delay 500", "callback",
                                                  "enabled true", "threshold 0.250000", "delay 500"}));
  EXPECT_EQ(discord_log(), (std::vector<std::string>{"presence true", "presence true", "status In a call"}));
}

TEST_F(SetupApp, RestoresTheMirroredSettingsAndTheHotkey) {
  // overlay_locked is restored even though the overlay is not enabled, and it still makes the
  // overlay window ignore cursor events.
  write_settings(R"({"hotkey": "Ctrl+Alt+M", "selected_device_id": "mic", "ptt_enabled": true,
                     "mute_all_enabled": true, "mute_sound_path": "/m.wav", "overlay_locked": true})");
  ASSERT_TRUE(run_setup().ok());
  auto& state = app->state<AppState>("AppState");
  EXPECT_EQ(**state.selected_device.lock(), "mic");
  EXPECT_TRUE(**state.ptt_enabled.lock());
  EXPECT_TRUE(**state.mute_all_enabled.lock());
  EXPECT_TRUE(**state.overlay_locked.lock());
  EXPECT_EQ(audio::get_mute_sound_path(*state.sound_player), "/m.wav");
  EXPECT_EQ(app->shortcuts.registered().size(), 1u);
  EXPECT_TRUE(app->window("overlay")->ignore_cursor_events);
}

TEST_F(SetupApp, RemovesTheTemporaryFileOfASaveThatWasKilled) {
  write_settings(R"({"hotkey": "Ctrl+Alt+M"})");
  // A temporary file beside config.json, holding cut-off JSON, is deleted at startup, and the real
  // config.json is still read.
  testing::write_file(home.path() / "config.json.tmp-Ab12Cd", R"({"hotkey": "F)");
  ASSERT_TRUE(run_setup().ok());
  EXPECT_FALSE(std::filesystem::exists(home.path() / "config.json.tmp-Ab12Cd"));
  EXPECT_EQ(**app->state<AppState>("AppState").hotkey.lock(), "Ctrl+Alt+M");
}

TEST_F(SetupApp, AHotkeyThatCannotBeUsedIsKeptButNotRegistered) {
  // Two reasons a hotkey cannot be used: "Ctrl+Nothing+Q" does not parse, and Ctrl+Alt+M is listed
  // as taken by the fake. In both cases setup succeeds, nothing is registered and AppState keeps
  // the saved text unchanged.
  for (const char* saved : {"Ctrl+Nothing+Q", "Ctrl+Alt+M"}) {
    SCOPED_TRACE(saved);
    // app is recreated on each pass so the taken list and registrations do not carry over, while
    // the shared home's settings are rewritten.
    app = FakeAppHandle::create(home.path());
    app->shortcuts.taken.push_back(framework::Shortcut{framework::kModControl | framework::kModAlt, "M"});
    write_settings(std::string(R"({"hotkey": ")") + saved + "\"}");
    ASSERT_TRUE(run_setup().ok());
    EXPECT_TRUE(app->shortcuts.registered().empty());
    EXPECT_EQ(**app->state<AppState>("AppState").hotkey.lock(), saved);
  }
}

TEST_F(SetupApp, EnabledOverlayIsShownAtItsPositionAndIgnoresTheMouse) {
  write_settings(R"({"overlay_enabled": true, "overlay_locked": false,
                     "overlay_position_x": 1e12, "overlay_position_y": -12.9})");
  // 1e12 clamps to the int32 maximum and −12.9 truncates to −12, as in the coordinate cases above.
  ASSERT_TRUE(run_setup().ok());
  auto overlay = app->window("overlay");
  EXPECT_TRUE(overlay->visible);
  EXPECT_TRUE(overlay->ignore_cursor_events);
  EXPECT_EQ(overlay->position, (framework::PhysicalPosition{2147483647, -12}));
  auto steps = app->log->matching("window overlay");
  // The order is compared exactly: ignore_cursor_events is first set false, and set true only
  // after the window is shown.
  EXPECT_EQ(steps, (std::vector<std::string>{"window overlay shadow false", "window overlay ignore_cursor_events false",
                                             "window overlay position 2147483647,-12", "window overlay show",
                                             "window overlay ignore_cursor_events true"}));
}

TEST_F(SetupApp, NoOverlayWindowIsSkipped) {
  // setup_app must still succeed when there is no "overlay" window at all.
  app->remove_window("overlay");
  EXPECT_TRUE(run_setup().ok());
}

}  // namespace
}  // namespace tavu
