#pragma once
// The shared harness with the Stream Deck server's tasks on the handle's run-time, and this
// process's output captured.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "integrations/stream_deck/deck_server.h"
#include "integrations/stream_deck/deck_server_tasks.h"
#include "support/app_state_harness.h"
#include "support/loopback.h"
#include "support/output_capture.h"

namespace tavu::testing {

// Spawns the server task of `harness` on `address`, on the handle's run-time.
inline void spawn_server_task(AppStateHarness& harness, const std::string& address) {
  auto read_muted = harness.deck_server->read_muted;
  auto clients = harness.deck_server->clients;
  auto sender = harness.deck_server->command_tx;
  harness.app->runtime().spawn([=] { return stream_deck::deck_server_task(read_muted, clients, sender, address); });
}

class DeckFixture : public ::testing::Test, public AppStateHarness {
 protected:
  void TearDown() override {
    stdout_capture->restore();
    stderr_capture->restore();
    if (HasFailure()) {
      std::fprintf(stderr, "--- captured standard output ---\n%s--- captured standard error ---\n%s",
                   stdout_capture->text().c_str(), stderr_capture->text().c_str());
    }
  }

  // Runs the server task on `address` and waits for its first line.
  bool run_server_task(const std::string& address) {
    spawn_server_task(*this, address);
    return stdout_capture->wait_for_lines("Stream Deck WebSocket server listening on: " + address);
  }

  std::size_t listed_clients() { return deck_server->clients->lock_or_fatal()->size(); }

  // The next command a client pushed, within `limit`; taking it hands its client the turn to
  // send the next one, as the application's receiver does.
  std::optional<stream_deck::DeckCommand> next_command(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto request = limit.count() > 0 ? deck_rx->recv_for(limit) : deck_rx->try_recv();
    if (!request) return std::nullopt;
    return request->command;
  }

  std::unique_ptr<OutputCapture> stdout_capture = std::make_unique<OutputCapture>(1);
  std::unique_ptr<OutputCapture> stderr_capture = std::make_unique<OutputCapture>(2);
};

}  // namespace tavu::testing
