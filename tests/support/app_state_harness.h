#pragma once
// The shared state as setup registers it: an AppState over the recording application handle
// (with a settings folder of its own) and the in-memory audio backend, the Stream Deck server,
// and the receiving ends of the worker queues kept for the test. The destructor ends a running
// level feed, which holds the handle.

#include <memory>
#include <optional>
#include <string>

#include "lib/app_state.h"
#include "support/channel.h"
#include "support/fake_app_handle.h"
#include "support/fake_audio_backend.h"
#include "support/test_home.h"

namespace tavu::testing {

class AppStateHarness {
 public:
  AppStateHarness();
  ~AppStateHarness();
  AppStateHarness(const AppStateHarness&) = delete;
  AppStateHarness& operator=(const AppStateHarness&) = delete;

  // Builds the AppState over `backend` (the in-memory one when none is given) and registers it.
  void register_app_state(AppStateValues values = {}, std::shared_ptr<audio::AudioBackend> backend = nullptr);
  // Ends the level feed and waits for every task on the handle's run-time to finish.
  void finish_tasks();

  void select(std::optional<std::string> id) { *state->selected_device.lock_or_fatal() = std::move(id); }

  TempDir settings_dir;
  std::shared_ptr<FakeAppHandle> app = FakeAppHandle::create(settings_dir.path());
  std::shared_ptr<FakeAudioBackend> audio = std::make_shared<FakeAudioBackend>(app->log);
  std::unique_ptr<Receiver<audio::VoiceGateCommand>> voice_gate_rx;
  std::unique_ptr<Receiver<discord::DiscordCommand>> discord_rx;
  std::unique_ptr<Receiver<stream_deck::DeckRequest>> deck_rx;
  std::shared_ptr<stream_deck::DeckServer> deck_server;
  std::shared_ptr<AppState> state;  // none until registered

 private:
  std::optional<audio::VoiceGateSender> voice_gate_tx_;
  std::optional<discord::DiscordSender> discord_tx_;
};

}  // namespace tavu::testing
