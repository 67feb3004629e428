// The mute controller and the level feed against a private PulseAudio server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "audio/pulse/pulse_backend.h"
#include "framework/runtime.h"
#include "lib/app_state.h"
#include "lib/background_tasks.h"
#include "lib/handlers.h"
#include "lib/mute_controller.h"
#include "support/app_state_harness.h"
#include "support/pulse_server.h"

namespace tavu::testing {
namespace {

class ShellPulseTest : public ::testing::Test, public AppStateHarness {
 protected:
  ShellPulseTest() { register_app_state({}, audio::pulse::make_pulse_backend(server.address())); }
  ~ShellPulseTest() override { finish_tasks(); }

  bool muted(const std::string& source) { return server.pactl({"get-source-mute", source}).rfind("Mute: yes", 0) == 0; }
  std::size_t status_events() { return app->log->matching("emit mic-status-changed").size(); }

  PulseServer server;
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

TEST_F(ShellPulseTest, AnUnpluggedSelectionIsReportedAndNothingChanges) {
  *state->selected_device.lock_or_fatal() = "unplugged_mic";
  ::testing::internal::CaptureStderr();
  handle_mute_hotkey(*app, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to get mute state: No such entity (0x00000005)\n");
  EXPECT_FALSE(muted("mic_feed"));
  EXPECT_EQ(status_events(), 0u);
}

TEST_F(ShellPulseTest, LevelFeedFollowsWhatTheMicrophoneHears) {
  auto tone = server.play_tone("feed");
  state->mic_monitoring->store(true);
  spawn_mic_level_loop(app, state->mic_monitoring);
  EXPECT_TRUE(wait_until([&] {
    for (const auto& entry : app->log->matching("emit mic-level ")) {
      if (std::stof(entry.substr(std::string("emit mic-level ").size())) > 0.3f) return true;
    }
    return false;
  }));
}

TEST_F(ShellPulseTest, DeckAndVoiceGateChangesFromSeveralThreadsLeaveAConsistentMicrophone) {
  *state->mute_all_enabled.lock_or_fatal() = true;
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

  // A last change from a quiet start shows that the controller still works and reads the truth.
  bool before = *state->audio_controller.get_device_mute("mic_feed");
  EXPECT_EQ(before, muted("mic_feed"));
  handle_mute_hotkey(*app, true);
  EXPECT_EQ(muted("mic_feed"), !before);
  EXPECT_EQ(muted("mic_silent"), !before);
}

}  // namespace
}  // namespace tavu::testing
