#pragma once
// The Stream Deck WebSocket server on 127.0.0.1:18080.

#include <cstdint>
#include <memory>
#include <string>

#include "support/channel.h"

namespace tavu::framework {
class AppHandle;
}

namespace tavu::stream_deck {

// One byte from a client task to the application.
enum class DeckCommand : uint8_t { set_unmuted = 0, set_muted = 1, toggle = 2 };

inline constexpr const char* DECK_SERVER_ADDR = "127.0.0.1:18080";

class DeckServer;  // defined in deck_server.cpp

std::shared_ptr<DeckServer> create_deck_server(std::shared_ptr<framework::AppHandle> app,
                                               Sender<DeckCommand> commands);
void start_deck_server(const std::shared_ptr<DeckServer>& server);
// Sends {"type":"status","muted":<muted>} to every connected client.
void broadcast_status(const std::shared_ptr<DeckServer>& server, bool muted);

}  // namespace tavu::stream_deck
