#pragma once
// The server's run-time tasks and the per-client queue they share with broadcast_status.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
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

// Actions of one client that may wait for their turn, the one being handled included; a client
// this far behind floods the microphone, and is closed.
inline constexpr std::size_t kMaxUnhandledActions = 64;

// After a failed accept (out of file descriptors, say), the server waits this long before it
// accepts again.
inline constexpr std::chrono::milliseconds kAcceptPause{100};

// Connections the server holds at once, in their handshake or open: far below the 1,024 files a
// process is commonly allowed, so that the program keeps descriptors for its own work.
inline constexpr std::size_t kMaxConnections = 256;

// Descriptors a new connection must leave free below the process's open-file limit, whatever
// that limit is: the program's own work (settings, sound server, windows) needs them.
inline constexpr int kReservedDescriptors = 64;

class ConnectionSlot;

// The kMaxConnections slots, shared by the accept loop and the connection tasks. Connections in
// their handshake are kept oldest first: when every slot is taken, a new connection takes the
// slot of the oldest unfinished handshake, which is dropped, so silent connections never keep a
// client out.
class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  explicit ConnectionSlots(std::size_t limit = kMaxConnections) : limit_(limit) {}
  // A slot for a connection just accepted on `executor`; none when every slot holds an open
  // connection.
  std::optional<ConnectionSlot> admit(const boost::asio::any_io_executor& executor);
  // Drops the oldest unfinished handshake; false when there is none.
  bool drop_oldest_handshake();

 private:
  friend class ConnectionSlot;
  struct Handshake;
  void take_slot_of_oldest_handshake();  // under the lock, with a handshake listed
  bool handshake_over(const std::shared_ptr<Handshake>& handshake);
  void release(const std::shared_ptr<Handshake>& handshake);

  std::mutex mutex_;
  const std::size_t limit_;
  std::size_t taken_ = 0;
  std::list<std::shared_ptr<Handshake>> handshaking_;  // oldest first
};

// A connection's slot, given back when its task ends.
class ConnectionSlot {
 public:
  ConnectionSlot(std::shared_ptr<ConnectionSlots> slots, std::shared_ptr<ConnectionSlots::Handshake> handshake);
  ConnectionSlot(ConnectionSlot&& other) noexcept = default;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot();
  // Completes when the connection's handshake is dropped for a newer connection.
  boost::asio::awaitable<void> dropped();
  // Ends the handshake; false when it was dropped meanwhile and the slot is gone.
  bool handshake_over();
  // Gives the slot back before the task ends.
  void release();

 private:
  std::shared_ptr<ConnectionSlots> slots_;
  std::shared_ptr<ConnectionSlots::Handshake> handshake_;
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

// One accepted connection, holding `slot` until it ends: handshake (unless dropped first),
// listing, initial status, then deck_connection_loop.
boost::asio::awaitable<void> deck_connection_task(boost::asio::ip::tcp::socket socket, MuteStateReader read_muted,
                                                  SharedClients clients, Sender<DeckRequest> commands,
                                                  ConnectionSlot slot);

}  // namespace tavu::stream_deck
