#pragma once
// The server's run-time tasks and the per-client queue they share with broadcast_status.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "integrations/stream_deck/deck_server.h"

namespace tavu::stream_deck {

// Largest frame and message a client may send.
inline constexpr std::size_t kMaxClientMessage = 64 * 1024;

// Status frames that may wait for one client; a client this far behind has stopped reading.
inline constexpr std::size_t kClientQueueLimit = 1024;

// Time a client has to complete its handshake; once connected it may stay silent for good.
inline constexpr std::chrono::seconds kHandshakeLimit{5};

// After a failed accept (out of file descriptors, say), the server waits this long before it
// accepts again.
inline constexpr std::chrono::milliseconds kAcceptPause{100};

// Connections that may be in their handshake at once; later ones wait in the listen backlog.
// Silent connections then hold a few file descriptors at most, not all the program has.
inline constexpr std::size_t kMaxPendingHandshakes = 16;

// The slots of kMaxPendingHandshakes, shared by the accept loop and the connection tasks.
class HandshakeSlots {
 public:
  explicit HandshakeSlots(const boost::asio::any_io_executor& executor);
  // Waits until a slot is free and takes it.
  boost::asio::awaitable<void> take();
  void give_back();

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> taken_;
};

// One taken slot, given back when released or destroyed.
class HandshakeSlot {
 public:
  explicit HandshakeSlot(std::shared_ptr<HandshakeSlots> slots) : slots_(std::move(slots)) {}
  HandshakeSlot(HandshakeSlot&& other) noexcept = default;
  HandshakeSlot& operator=(HandshakeSlot&&) = delete;
  ~HandshakeSlot() { release(); }
  void release() {
    if (slots_) std::exchange(slots_, nullptr)->give_back();
  }

 private:
  std::shared_ptr<HandshakeSlots> slots_;
};

// Pushes from any thread never wait. Closed when the connection ends, after which every push
// fails; a push that finds kClientQueueLimit texts waiting closes it too, and ends the connection.
class ClientQueue {
 public:
  explicit ClientQueue(const boost::asio::any_io_executor& executor);
  bool push(std::string text);
  void close();
  // The next text; none once closed or when the waiting is cancelled.
  boost::asio::awaitable<std::optional<std::string>> next();
  // Completes once a push has found the queue full.
  boost::asio::awaitable<void> overflowed();

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)> channel_;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> overflow_;
};

// Binds `address` (a literal IPv4 address and port) and accepts connections for good.
boost::asio::awaitable<void> deck_server_task(MuteStateReader read_muted, SharedClients clients,
                                              Sender<DeckRequest> commands, std::string address = DECK_SERVER_ADDR);

// One accepted connection: handshake (holding `slot` until it is over), listing, initial
// status, then deck_connection_loop.
boost::asio::awaitable<void> deck_connection_task(boost::asio::ip::tcp::socket socket, MuteStateReader read_muted,
                                                  SharedClients clients, Sender<DeckRequest> commands,
                                                  HandshakeSlot slot);

}  // namespace tavu::stream_deck
