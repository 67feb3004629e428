#pragma once
// A registered AppState over the recording handle and a fake audio backend, the server's
// tasks on the handle's run-time, and this process's output captured.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "integrations/stream_deck/deck_server.h"
#include "integrations/stream_deck/deck_server_tasks.h"
#include "lib/app_state.h"
#include "support/fake_app_handle.h"
#include "support/fake_audio_backend.h"
#include "support/loopback.h"
#include "support/output_capture.h"

namespace tavu::testing {

class DeckFixture : public ::testing::Test {
 protected:
  DeckFixture() {
    auto [tx, rx] = make_channel<stream_deck::DeckRequest>();
    commands = std::make_unique<Receiver<stream_deck::DeckRequest>>(std::move(rx));
    server = stream_deck::create_deck_server(app, tx);
  }

  void TearDown() override {
    stdout_capture->restore();
    stderr_capture->restore();
    if (HasFailure()) {
      std::fprintf(stderr, "--- captured standard output ---\n%s--- captured standard error ---\n%s",
                   stdout_capture->text().c_str(), stderr_capture->text().c_str());
    }
  }

  void register_app_state() {
    state = std::make_shared<AppState>(make_channel<audio::VoiceGateCommand>().first,
                                       make_channel<discord::DiscordCommand>().first,
                                       std::make_shared<audio::SoundPlayer>(), server, AppStateValues{},
                                       audio::AudioController(audio));
    app->manage(state);
  }

  void select(std::optional<std::string> id) { *state->selected_device.lock_or_fatal() = std::move(id); }

  // Runs the server task on `address` and waits for its first line.
  bool run_server_task(const std::string& address) {
    auto handle = app;
    auto clients = server->clients;
    auto sender = server->command_tx;
    app->runtime().spawn([=] { return stream_deck::deck_server_task(handle, clients, sender, address); });
    return stdout_capture->wait_for_lines("Stream Deck WebSocket server listening on: " + address);
  }

  std::size_t listed_clients() { return server->clients->lock_or_fatal()->size(); }

  // The next command a client pushed, within `limit`; taking it hands its client the turn to
  // send the next one, as the application's receiver does.
  std::optional<stream_deck::DeckCommand> next_command(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto request = limit.count() > 0 ? commands->recv_for(limit) : commands->try_recv();
    if (!request) return std::nullopt;
    return request->command;
  }

  std::shared_ptr<FakeAppHandle> app = FakeAppHandle::create();
  std::shared_ptr<FakeAudioBackend> audio = std::make_shared<FakeAudioBackend>(app->log);
  std::unique_ptr<Receiver<stream_deck::DeckRequest>> commands;
  std::shared_ptr<stream_deck::DeckServer> server;
  std::shared_ptr<AppState> state;
  std::unique_ptr<OutputCapture> stdout_capture = std::make_unique<OutputCapture>(1);
  std::unique_ptr<OutputCapture> stderr_capture = std::make_unique<OutputCapture>(2);
};

}  // namespace tavu::testing
