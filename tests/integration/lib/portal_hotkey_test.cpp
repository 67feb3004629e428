// The hotkey on a Wayland session, in the real GTK application with the platform's shortcut
// service: Debian's desktop-portal frontend over the test's stand-in backend on a private bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include "app_context.h"
#include "commands/hotkey_commands.h"
#include "framework/gtk/app.h"
#include "lib/app_state.h"
#include "lib/handlers.h"
#include "support/fake_app_handle.h"
#include "support/fake_audio_backend.h"
#include "support/portal_stand_in.h"
#include "support/process.h"
#include "support/test_environment.h"

namespace tavu::testing {
namespace {

// Runs commands::set_hotkey on the event loop and hands its Status back through a future. The
// promise is shared so the posted lambda keeps it alive. `app` and `state` are captured by
// reference, so both must outlive the posted call; run_app keeps them alive by joining the driver
// before they go.
std::future<Status> set_hotkey_on_loop(framework::AppHandle& app, AppState& state, std::string text) {
  auto done = std::make_shared<std::promise<Status>>();
  auto outcome = done->get_future();
  app.post_to_event_loop([&app, &state, text, done] { done->set_value(commands::set_hotkey(app, state, text)); });
  return outcome;
}

// Each test sees a Wayland session, because XDG_SESSION_TYPE is forced for the test and restored
// afterwards. The portal's files live under the test environment's directory.
class PortalHotkey : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saves any earlier value before overwriting it, so TearDown can put it back, or unset the
    // variable if there was none.
    if (const char* type = std::getenv("XDG_SESSION_TYPE")) session_type_ = type;
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    // The microphone starts with false, and the toggle test relies on that: its first activation
    // must leave it muted.
    microphone_->add_device("mic", false);
  }
  void TearDown() override {
    if (session_type_)
      setenv("XDG_SESSION_TYPE", session_type_->c_str(), 1);
    else
      unsetenv("XDG_SESSION_TYPE");
  }

  // Runs the application until `drive`, on a thread of its own, has run.
  void run_app(const std::function<void(framework::AppHandle&, AppState&)>& drive) {
    std::shared_ptr<AppState> state;
    std::thread driver;
    framework::gtk::AppBuilder builder;
    // Setup runs inside builder.run: it builds the state around the fake microphone with default
    // values, keeps only the senders of both channels, and starts the driver.
    builder.global_shortcuts(on_global_shortcut).setup([&](framework::AppHandle& app) {
      state = std::make_shared<AppState>(
          make_channel<audio::VoiceGateCommand>().first, make_channel<discord::DiscordCommand>().first,
          std::make_shared<audio::SoundPlayer>(), nullptr, AppStateValues{}, audio::AudioController(microphone_));
      app.manage(state);
      // app.exit runs even when an ASSERT inside `drive` returns from it early, so a failed step
      // ends the run instead of hanging it.
      driver = std::thread([&app, &state, &drive] {
        drive(app, *state);
        app.exit(0);
      });
      return Status{};
    });
    auto ran = builder.run(config::build_context());
    // Joining before the ASSERT matters: ASSERT_TRUE returns on failure, and destroying a joinable
    // std::thread calls std::terminate.
    if (driver.joinable()) driver.join();
    ASSERT_TRUE(ran) << ran.error();
  }

  // Waits until exactly `binds` bind requests have reached the portal and the latest one asked for
  // `trigger`. The count makes each step wait for a new bind. For example, after the second
  // set_hotkey the list has 2 entries and the last is "SHIFT+LOGO+F9"; an earlier match cannot
  // satisfy it.
  bool bound(const std::string& trigger, std::size_t binds) {
    return wait_until([&] {
      auto all = portal_.binds();
      return all.size() == binds && all.back().preferred_trigger == trigger;
    });
  }

  TestEnvironment env_;
  PortalStandIn portal_{env_.dir() / "portal"};
  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
  std::shared_ptr<FakeAudioBackend> microphone_ = std::make_shared<FakeAudioBackend>(log_);
  std::optional<std::string> session_type_;
};

TEST_F(PortalHotkey, SetHotkeyBindsEachNewTriggerAndItsActivationToggles) {
  ASSERT_TRUE(portal_.start_frontend());
  run_app([&](framework::AppHandle& app, AppState& state) {
    ASSERT_TRUE(set_hotkey_on_loop(app, state, "Ctrl+Alt+K").get().ok());
    ASSERT_TRUE(bound("CTRL+ALT+k", 1)) << portal_.binds().size();
    ASSERT_TRUE(set_hotkey_on_loop(app, state, "Super+Shift+F9").get().ok());
    ASSERT_TRUE(bound("SHIFT+LOGO+F9", 2)) << portal_.binds().size();
    // Each new trigger is bound in a session of its own.
    EXPECT_NE(portal_.binds()[0].session, portal_.binds()[1].session);

    // An activation followed by a deactivation toggles the mute: the first pair mutes the unmuted
    // microphone, and the second unmutes it.
    portal_.activate("Shift+Super+F9");
    portal_.deactivate("Shift+Super+F9");
    EXPECT_TRUE(wait_until([&] { return microphone_->muted("mic"); })) << "the activation did not toggle";
    portal_.activate("Shift+Super+F9");
    portal_.deactivate("Shift+Super+F9");
    EXPECT_TRUE(wait_until([&] { return !microphone_->muted("mic"); })) << "the second activation did not toggle";
  });
}

TEST_F(PortalHotkey, APortalRestartBindsTheHotkeyAgain) {
  ASSERT_TRUE(portal_.start_frontend());
  run_app([&](framework::AppHandle& app, AppState& state) {
    ASSERT_TRUE(set_hotkey_on_loop(app, state, "Ctrl+Shift+M").get().ok());
    ASSERT_TRUE(bound("CTRL+SHIFT+m", 1));
    // After the frontend restarts, the application must bind the hotkey again without a new
    // set_hotkey. That bind is the second one the portal counts.
    portal_.stop_frontend();
    ASSERT_TRUE(portal_.start_frontend());
    ASSERT_TRUE(bound("CTRL+SHIFT+m", 2)) << "the hotkey was not bound in the new portal";
    portal_.activate("Ctrl+Shift+M");
    EXPECT_TRUE(wait_until([&] { return microphone_->muted("mic"); })) << "the new portal's activation did nothing";
  });
}

TEST_F(PortalHotkey, WithoutThePortalSetHotkeyAnswersThatTheSessionHasNoGlobalShortcuts) {
  // No frontend is started here, so set_hotkey must fail with exactly this message.
  run_app([&](framework::AppHandle& app, AppState& state) {
    auto status = set_hotkey_on_loop(app, state, "Ctrl+Alt+K").get();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(),
              "Failed to register hotkey: this Wayland session offers no global shortcuts: the desktop portal has no "
              "GlobalShortcuts interface");
  });
}

}  // namespace
}  // namespace tavu::testing
