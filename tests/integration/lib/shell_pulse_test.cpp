// The mute controller and the level feed against a private PulseAudio server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <thread>
#include <variant>

#include "audio/pulse/pulse_backend.h"
#include "framework/runtime.h"
#include "lib/app_state.h"
#include "lib/background_tasks.h"
#include "lib/handlers.h"
#include "lib/mute_controller.h"
#include "support/app_state_harness.h"
#include "support/deck_client_listener.h"
#include "support/pulse_server.h"

namespace tavu::testing {
namespace {

const std::string kMutedFrame = R"({"type":"status","muted":true})";
const std::string kUnmutedFrame = R"({"type":"status","muted":false})";

class ShellPulseTest : public ::testing::Test, public AppStateHarness {
 protected:
  ShellPulseTest() {
    register_app_state({}, audio::pulse::make_pulse_backend(server.address()));
    framework::TrayConfig tray;
    tray.id = "tray";
    EXPECT_TRUE(app->build_tray(std::move(tray)).ok());
  }
  ~ShellPulseTest() override { finish_tasks(); }

  bool muted(const std::string& source) { return server.pactl({"get-source-mute", source}).rfind("Mute: yes", 0) == 0; }

  // Whether a "mic-level" event sent so far carried more than `level`.
  bool a_level_above(float level) {
    const std::string prefix = "emit mic-level ";
    for (const auto& entry : app->log->matching(prefix)) {
      if (std::stof(entry.substr(prefix.size())) > level) return true;
    }
    return false;
  }
  void set_muted(const std::string& source, bool muted) {
    server.pactl({"set-source-mute", source, muted ? "1" : "0"});
  }
  std::size_t status_events() { return app->log->matching("emit mic-status-changed").size(); }

  // Follows the server's reports as setup does; a call answered after it shows that the
  // server has taken the subscription and given its first listing.
  void follow_the_server() {
    follow_device_changes(*app);
    ASSERT_TRUE(state->audio_controller.list_capture_devices().ok());
  }

  // A microphone plugged in: a source of its own on the silent sink's monitor; its module id.
  std::string plug_in(const std::string& name) {
    std::string module =
        server.pactl({"load-module", "module-remap-source", "master=silence.monitor source_name=" + name});
    while (!module.empty() && std::isspace(static_cast<unsigned char>(module.back()))) module.pop_back();
    return module;
  }

  // The worker messages sent so far, in order.
  std::vector<std::string> discord_messages() {
    while (auto command = discord_rx->try_recv()) {
      if (auto* muted = std::get_if<discord::SetMuted>(&*command))
        discord_sent_.push_back(std::string("SetMuted ") + (muted->muted ? "true" : "false"));
    }
    return discord_sent_;
  }
  bool timer_reset_sent() {
    bool sent = false;
    while (auto command = voice_gate_rx->try_recv()) sent |= std::holds_alternative<audio::ResetTimer>(*command);
    return sent;
  }

  PulseServer server;
  std::vector<std::string> discord_sent_;
};

TEST_F(ShellPulseTest, TrayToggleMutesAndUnmutesTheDefaultMicrophone) {
  on_tray_menu_event(*app, framework::MenuEvent{"toggle_mute"});
  EXPECT_TRUE(muted("mic_feed"));
  EXPECT_FALSE(muted("mic_silent"));
  on_tray_menu_event(*app, framework::MenuEvent{"toggle_mute"});
  EXPECT_FALSE(muted("mic_feed"));
  EXPECT_EQ(status_events(), 2u);
}

TEST_F(ShellPulseTest, PushToTalkWithMuteAllDrivesEveryMicrophone) {
  *state->ptt_enabled.lock_or_fatal() = true;
  *state->mute_all_enabled.lock_or_fatal() = true;
  *state->hotkey.lock_or_fatal() = "Ctrl+M";
  *state->selected_device.lock_or_fatal() = "mic_silent";
  framework::Shortcut shortcut{framework::kModControl, "M"};

  on_global_shortcut(*app, shortcut, framework::ShortcutState::released);
  EXPECT_TRUE(muted("mic_silent"));
  EXPECT_TRUE(muted("mic_feed"));
  on_global_shortcut(*app, shortcut, framework::ShortcutState::pressed);
  EXPECT_FALSE(muted("mic_silent"));
  EXPECT_FALSE(muted("mic_feed"));
  // One notified change per report: the selected microphone's.
  EXPECT_EQ(status_events(), 2u);
}

// While the selected microphone is unplugged the default one is controlled; the selection is
// kept and controls again once it is back.
TEST_F(ShellPulseTest, AnUnpluggedSelectionLeavesTheDefaultMicrophoneControlledUntilItReturns) {
  std::string module = plug_in("usb_mic");
  select("usb_mic");
  handle_mute_hotkey(*app, true);
  EXPECT_TRUE(muted("usb_mic"));
  EXPECT_FALSE(muted("mic_feed"));

  server.pactl({"unload-module", module});
  ::testing::internal::CaptureStderr();
  handle_mute_hotkey(*app, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(muted("mic_feed"));
  EXPECT_TRUE(state->deck_server->read_muted());  // a client's status on connect
  EXPECT_EQ(*state->selected_device.lock_or_fatal(), "usb_mic");

  plug_in("usb_mic");
  const bool before = muted("usb_mic");
  handle_mute_hotkey(*app, true);
  EXPECT_EQ(muted("usb_mic"), !before);
  EXPECT_TRUE(muted("mic_feed"));
  EXPECT_EQ(status_events(), 3u);
}

TEST_F(ShellPulseTest, LevelFeedOfAnUnpluggedSelectionFollowsTheDefaultMicrophone) {
  select("unplugged_mic");
  auto tone = server.play_tone("feed");
  state->mic_monitoring->store(true);
  spawn_mic_level_loop(app, state->mic_monitoring);
  EXPECT_TRUE(wait_until([&] { return a_level_above(0.3f); }));
}

// A change made elsewhere is told as the program's own change is, without the feedback sound and
// the voice gate's reset, once; a change that changes nothing of the controlled microphone is not
// told, and the program's own change is told once.
TEST_F(ShellPulseTest, AMuteMadeElsewhereIsToldOnceAndTheProgramsOwnOnce) {
  DeckClientListener deck(*state->deck_server);
  std::vector<std::string> frames;
  // The Stream Deck clients are told last.
  const auto frames_told = [&](std::size_t count) {
    return wait_until([&] {
      for (auto& frame : deck.take()) frames.push_back(std::move(frame));
      return frames.size() >= count;
    });
  };
  follow_the_server();
  app->log->clear();

  set_muted("mic_feed", true);
  ASSERT_TRUE(frames_told(1));
  EXPECT_EQ(frames, std::vector<std::string>{kMutedFrame});
  EXPECT_EQ(status_events(), 1u);
  EXPECT_EQ(app->log->matching("tray tray icon").size(), 1u);
  EXPECT_EQ(app->log->matching("window main icon").size(), 1u);
  EXPECT_FALSE(timer_reset_sent());
  EXPECT_EQ(discord_messages(), std::vector<std::string>{"SetMuted true"});

  handle_mute_hotkey(*app, true);  // unmutes
  set_muted("mic_silent", true);   // not the controlled microphone
  server.pactl({"set-source-volume", "mic_feed", "50%"});
  set_muted("mic_feed", false);  // already so
  // Everything above is in the server's order before this last change.
  set_muted("mic_feed", true);
  ASSERT_TRUE(frames_told(3));
  EXPECT_EQ(frames, (std::vector<std::string>{kMutedFrame, kUnmutedFrame, kMutedFrame}));
  EXPECT_EQ(discord_messages(), (std::vector<std::string>{"SetMuted true", "SetMuted false", "SetMuted true"}));
  EXPECT_EQ(status_events(), 3u);
}

TEST_F(ShellPulseTest, WithMuteAllAMicrophonePluggedInLaterGetsTheControlledState) {
  *state->mute_all_enabled.lock_or_fatal() = true;
  follow_the_server();
  handle_mute_hotkey(*app, true);
  ASSERT_TRUE(muted("mic_feed"));
  ASSERT_TRUE(muted("mic_silent"));

  plug_in("usb_mic");
  EXPECT_TRUE(wait_until([&] { return muted("usb_mic"); }));
}

TEST_F(ShellPulseTest, LevelFeedFollowsWhatTheMicrophoneHears) {
  auto tone = server.play_tone("feed");
  state->mic_monitoring->store(true);
  spawn_mic_level_loop(app, state->mic_monitoring);
  EXPECT_TRUE(wait_until([&] { return a_level_above(0.3f); }));
}

TEST_F(ShellPulseTest, DeckAndVoiceGateChangesFromSeveralThreadsLeaveAConsistentMicrophone) {
  *state->mute_all_enabled.lock_or_fatal() = true;
  DeckClientListener deck(*state->deck_server);
  auto [deck_tx, deck_queue] = make_channel<stream_deck::DeckRequest>();
  std::thread receiver(
      [this, queue = std::move(deck_queue)]() mutable { deck_command_receiver(app, std::move(queue)); });
  std::thread presses([this] {
    for (int i = 0; i < 40; ++i) handle_mute_hotkey(*app, true);
  });
  std::thread gate([this] {
    for (int i = 0; i < 40; ++i) apply_mute_task(app, i % 2 == 0);
  });
  for (int i = 0; i < 40; ++i) deck_tx.send(stream_deck::DeckRequest{static_cast<stream_deck::DeckCommand>(i % 3), {}});
  presses.join();
  gate.join();
  { auto closing = std::move(deck_tx); }
  receiver.join();

  // Every notice was told in the order of the changes: the last says what the microphone is.
  const bool last = muted("mic_feed");
  EXPECT_EQ(deck.take().back(), last ? kMutedFrame : kUnmutedFrame);
  EXPECT_EQ(discord_messages().back(), last ? "SetMuted true" : "SetMuted false");
  EXPECT_EQ(app->log->matching("tray tray icon").back(), last ? "tray tray icon 36x64" : "tray tray icon 34x64");

  // A last change from a quiet start shows that the controller still works and reads the truth.
  bool before = *state->audio_controller.get_device_mute("mic_feed");
  EXPECT_EQ(before, muted("mic_feed"));
  handle_mute_hotkey(*app, true);
  EXPECT_EQ(muted("mic_feed"), !before);
  EXPECT_EQ(muted("mic_silent"), !before);
}

}  // namespace
}  // namespace tavu::testing
