#pragma once
// A registered AppState over the recording application handle and a fake audio backend, with
// the receiving ends of the two worker queues kept by the test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_audio_backend.h"
#include "lib/app_state.h"
#include "support/fake_app_handle.h"

namespace tavu::testing {

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    auto [voice_tx, voice_queue] = make_channel<audio::VoiceGateCommand>();
    auto [discord_tx, discord_queue] = make_channel<discord::DiscordCommand>();
    auto [deck_tx, deck_queue] = make_channel<stream_deck::DeckRequest>();
    voice_gate_rx = std::make_unique<Receiver<audio::VoiceGateCommand>>(std::move(voice_queue));
    discord_rx = std::make_unique<Receiver<discord::DiscordCommand>>(std::move(discord_queue));
    deck_rx = std::make_unique<Receiver<stream_deck::DeckRequest>>(std::move(deck_queue));
    deck_server = stream_deck::create_deck_server(app, deck_tx);
    state = std::make_shared<AppState>(std::move(voice_tx), std::move(discord_tx),
                                       std::make_shared<audio::SoundPlayer>(), deck_server, AppStateValues{},
                                       audio::AudioController(audio));
    app->manage(state);
    // The tray exists as setup builds it, so icon changes reach it.
    framework::TrayConfig tray;
    tray.id = "tray";
    EXPECT_TRUE(app->build_tray(std::move(tray)).ok());
    app->log->clear();
  }

  // Tasks hold the handle, which owns the run-time: let them finish so none drops the last
  // reference (and with it the pool) on a thread of that pool.
  ~ShellTest() override {
    state->mic_monitoring->store(false);
    app->runtime().stop_and_join();
    state->deck_server.reset();  // it holds the handle, which holds the state
  }

  void select(std::optional<std::string> id) { *state->selected_device.lock_or_fatal() = std::move(id); }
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
    if (auto* muted = std::get_if<discord::SetMuted>(&command)) return std::string("SetMuted ") + (muted->muted ? "true" : "false");
    return "other";
  }

  std::shared_ptr<FakeAppHandle> app = FakeAppHandle::create();
  std::shared_ptr<FakeAudioBackend> audio = std::make_shared<FakeAudioBackend>(app->log);
  std::unique_ptr<Receiver<audio::VoiceGateCommand>> voice_gate_rx;
  std::unique_ptr<Receiver<discord::DiscordCommand>> discord_rx;
  std::unique_ptr<Receiver<stream_deck::DeckRequest>> deck_rx;
  std::shared_ptr<stream_deck::DeckServer> deck_server;
  std::shared_ptr<AppState> state;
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
