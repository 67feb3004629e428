#pragma once
// The Stream Deck WebSocket server on 127.0.0.1:18080: every client gets a status frame when it
// connects and after every mute change; its "mute" and "toggle" actions become DeckCommand
// values on the command queue.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/channel.h"
#include "support/guarded.h"

namespace tavu::framework {
class AppHandle;
}

namespace tavu::stream_deck {

// One byte from a client task to the application.
enum class DeckCommand : uint8_t { set_unmuted = 0, set_muted = 1, toggle = 2 };

inline constexpr const char* DECK_SERVER_ADDR = "127.0.0.1:18080";

// A connected client's outgoing text queue (defined in deck_server_tasks.h).
class ClientQueue;
using ClientList = std::vector<std::shared_ptr<ClientQueue>>;
using SharedClients = std::shared_ptr<Guarded<ClientList>>;

struct DeckServer {
  std::shared_ptr<framework::AppHandle> app_handle;
  Sender<DeckCommand> command_tx;
  std::shared_ptr<Guarded<bool>> running;  // set by the first start, never cleared
  SharedClients clients;                   // in the order of registration
};

std::shared_ptr<DeckServer> create_deck_server(std::shared_ptr<framework::AppHandle> app,
                                               Sender<DeckCommand> commands);
// Spawns the server task on the run-time, once per server.
void start_deck_server(const std::shared_ptr<DeckServer>& server);
// Sends {"type":"status","muted":<muted>} to every connected client, on the caller's thread,
// and drops the clients whose connection has ended.
void broadcast_status(const std::shared_ptr<DeckServer>& server, bool muted);
// Pushes `text` to every listed client in list order; removes the ones that have gone.
void broadcast_to_clients(ClientList& clients, const std::string& text);

}  // namespace tavu::stream_deck
