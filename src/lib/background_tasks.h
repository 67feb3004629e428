#pragma once
// The tasks of the shell that run on the asynchronous run-time: the microphone-level feed,
// the Stream Deck command receiver and the voice gate's automatic mute.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "integrations/stream_deck/deck_server.h"
#include "support/channel.h"

namespace tavu {

namespace framework {
class AppHandle;
}

// Emits "mic-level" with the controlled device's peak every 33 ms while `monitoring` is set.
boost::asio::awaitable<void> mic_level_loop(std::shared_ptr<framework::AppHandle> app,
                                            std::shared_ptr<std::atomic<bool>> monitoring);
void spawn_mic_level_loop(const std::shared_ptr<framework::AppHandle>& app,
                          std::shared_ptr<std::atomic<bool>> monitoring);

// Applies the Stream Deck clients' commands in queue order until the queue is closed.
void deck_command_receiver(std::shared_ptr<framework::AppHandle> app, Receiver<stream_deck::DeckRequest> commands);
void spawn_deck_command_receiver(const std::shared_ptr<framework::AppHandle>& app,
                                 Receiver<stream_deck::DeckRequest> commands);

// Applies one decision of the voice gate to the controlled device.
void apply_mute_task(std::shared_ptr<framework::AppHandle> app, bool wanted_muted);
void spawn_apply_mute_task(const std::shared_ptr<framework::AppHandle>& app, bool wanted_muted);

}  // namespace tavu
