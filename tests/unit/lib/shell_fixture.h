#pragma once
// The registered AppState of the shared harness, with the tray built as setup builds it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/app_state_harness.h"

namespace tavu::testing {

class ShellTest : public ::testing::Test, public AppStateHarness {
 protected:
  ShellTest() {
    register_app_state();
    // The tray exists as setup builds it, so icon changes reach it.
    framework::TrayConfig tray;
    tray.id = "tray";
    EXPECT_TRUE(app->build_tray(std::move(tray)).ok());
    app->log->clear();
  }

  // Tasks hold the handle, which owns the run-time: let them finish so none drops the last
  // reference (and with it the pool) on a thread of that pool.
  ~ShellTest() override { finish_tasks(); }

  void set_ptt(bool on) { *state->ptt_enabled.lock_or_fatal() = on; }
  void set_mute_all(bool on) { *state->mute_all_enabled.lock_or_fatal() = on; }
  void set_hotkey(std::optional<std::string> text) { *state->hotkey.lock_or_fatal() = std::move(text); }

  // Moves every message the workers have been sent so far into the log, in send order.
  void drain_worker_queues() {
    while (auto command = voice_gate_rx->try_recv()) app->log->add("voice_gate " + describe(*command));
    while (auto command = discord_rx->try_recv()) app->log->add("discord " + describe(*command));
  }

  std::vector<std::string> log_of(const std::string& prefix) { return app->log->matching(prefix); }

  static std::string describe(const audio::VoiceGateCommand& command) {
    if (std::holds_alternative<audio::ResetTimer>(command)) return "ResetTimer";
    return "other";
  }
  static std::string describe(const discord::DiscordCommand& command) {
    if (auto* muted = std::get_if<discord::SetMuted>(&command))
      return std::string("SetMuted ") + (muted->muted ? "true" : "false");
    return "other";
  }
};

// Poisons a lock the way a fatal stop does: a thread unwinds while holding it.
template <class T>
void poison(Guarded<T>& guarded) {
  run_guarded([&] {
    auto held = guarded.lock_or_fatal();
    fatal("stopped while holding the lock");
  });
}

}  // namespace tavu::testing
