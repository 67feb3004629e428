// Changing the hotkey while the X11 shortcut service is handling a report, in the real GTK
// application on the private X server; xdotool presses the keys.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app_context.h"
#include "commands/hotkey_commands.h"
#include "framework/gtk/app.h"
#include "lib/app_state.h"
#include "lib/handlers.h"
#include "support/fake_app_handle.h"
#include "support/fake_audio_backend.h"
#include "support/process.h"
#include "support/test_environment.h"

namespace tavu::testing {
namespace {

using namespace std::chrono_literals;

// Holds the microphone's set to muted in flight, as a slow sound server holds a request: the
// in-memory backend logs a set before it takes effect, outside its lock.
class MuteHold {
 public:
  explicit MuteHold(CallLog& log) {
    log.set_observer([this](const std::string& entry) {
      if (entry != "audio set_mute mic true") return;
      std::unique_lock lock(mutex_);
      in_flight_ = holding_;
      changed_.wait(lock, [&] { return !holding_; });
      in_flight_ = false;
    });
  }
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  bool in_flight() {
    std::lock_guard lock(mutex_);
    return in_flight_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool in_flight_ = false;
};

// set_hotkey on the event loop, as the pages' command runs; the future holds its outcome.
std::future<Status> set_hotkey_on_loop(framework::AppHandle& app, AppState& state, std::string text) {
  auto done = std::make_shared<std::promise<Status>>();
  auto outcome = done->get_future();
  app.post_to_event_loop([&app, &state, text, done] { done->set_value(commands::set_hotkey(app, state, text)); });
  return outcome;
}

// Push-to-talk: the release of the held hotkey is being handled (its mute is in flight on the
// release thread) when the page changes the hotkey. The change finishes without waiting for the
// report, the release still mutes, and the new hotkey works.
TEST(HotkeyChange, ChangingTheHotkeyWhileAReleaseIsHandledNeitherWaitsForItNorLosesIt) {
  TestEnvironment env;
  auto log = std::make_shared<CallLog>();
  auto microphone = std::make_shared<FakeAudioBackend>(log);
  microphone->add_device("mic", true);
  MuteHold hold(*log);
  std::shared_ptr<AppState> state;
  std::thread driver;
  framework::gtk::AppBuilder builder;
  builder.global_shortcuts(on_global_shortcut).setup([&](framework::AppHandle& app) {
    AppStateValues values;
    values.ptt_enabled = true;
    state = std::make_shared<AppState>(
        make_channel<audio::VoiceGateCommand>().first, make_channel<discord::DiscordCommand>().first,
        std::make_shared<audio::SoundPlayer>(), nullptr, values, audio::AudioController(microphone));
    app.manage(state);
    driver = std::thread([&app, &state, &hold, microphone] {
      [&] {
        ASSERT_TRUE(set_hotkey_on_loop(app, *state, "Ctrl+Alt+T").get().ok());
        xdotool({"keydown", "ctrl+alt+t"});
        ASSERT_TRUE(wait_until([&] { return !microphone->muted("mic"); })) << "the press did not unmute";

        hold.hold();
        xdotool({"keyup", "t", "ctrl+alt"});
        ASSERT_TRUE(wait_until([&] { return hold.in_flight(); })) << "the release was not reported";
        auto changed = set_hotkey_on_loop(app, *state, "Ctrl+Alt+K");
        const bool finished = changed.wait_for(20s) == std::future_status::ready;
        hold.let_go();
        EXPECT_TRUE(finished) << "changing the hotkey waited for the release being handled";
        EXPECT_TRUE(changed.get().ok());
        EXPECT_TRUE(wait_until([&] { return microphone->muted("mic"); })) << "the release was lost";

        xdotool({"keydown", "ctrl+alt+k"});
        EXPECT_TRUE(wait_until([&] { return !microphone->muted("mic"); })) << "the new hotkey did not unmute";
        xdotool({"keyup", "k", "ctrl+alt"});
        EXPECT_TRUE(wait_until([&] { return microphone->muted("mic"); })) << "the new hotkey's release did not mute";
      }();
      app.exit(0);
    });
    return Status{};
  });
  auto ran = builder.run(config::build_context());
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(ran) << ran.error();
}

}  // namespace
}  // namespace tavu::testing
