#pragma once
// The Stream Deck WebSocket server on 127.0.0.1:18080: every client gets a status frame when it
// connects and after every mute change; its "mute" and "toggle" actions become DeckCommand
// values on the command queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/channel.h"
#include "support/guarded.h"

namespace tavu::framework {
class Runtime;
}

namespace tavu::stream_deck {

// One byte from a client task to the application.
enum class DeckCommand : uint8_t { set_unmuted = 0, set_muted = 1, toggle = 2 };

// Tells a client's connection, once destroyed, that its action has been handled or dropped:
// the connection hands on its next action only then.
class ActionDone {
 public:
  ActionDone() = default;
  explicit ActionDone(std::function<void()> notify) : notify_(std::move(notify)) {}
  ~ActionDone() {
    if (notify_) notify_();
  }
  ActionDone(ActionDone&& other) noexcept : notify_(std::exchange(other.notify_, nullptr)) {}
  ActionDone& operator=(ActionDone&& other) noexcept {
    std::swap(notify_, other.notify_);
    return *this;
  }

 private:
  std::function<void()> notify_;
};

// A client's action on its way to the application.
struct DeckRequest {
  DeckCommand command;
  ActionDone done;
};

inline constexpr const char* DECK_SERVER_ADDR = "127.0.0.1:18080";

// A connected client's outgoing text queue (defined in deck_server_tasks.h).
class ClientQueue;
using ClientList = std::vector<std::shared_ptr<ClientQueue>>;
using SharedClients = std::shared_ptr<Guarded<ClientList>>;

// The current mute state, for the status frame a client gets when it connects.
using MuteStateReader = std::function<bool()>;

struct DeckServer {
  MuteStateReader read_muted;
  Sender<DeckRequest> command_tx;
  std::shared_ptr<Guarded<bool>> running;  // set by the first start, never cleared
  SharedClients clients;                   // in the order of registration
};

std::shared_ptr<DeckServer> create_deck_server(MuteStateReader read_muted, Sender<DeckRequest> commands);
// Spawns the server task on `runtime`, once per server.
void start_deck_server(const std::shared_ptr<DeckServer>& server, framework::Runtime& runtime);
// Sends {"type":"status","muted":<muted>} to every connected client, on the caller's thread,
// and drops the clients whose connection has ended.
void broadcast_status(const std::shared_ptr<DeckServer>& server, bool muted);
// Pushes `text` to every listed client in list order; removes the ones that have gone and
// closes (and removes) the ones that have fallen too far behind.
void broadcast_to_clients(ClientList& clients, const std::string& text);

}  // namespace tavu::stream_deck
