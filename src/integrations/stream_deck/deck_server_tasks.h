#pragma once
// The server's run-time tasks and the per-client queue they share with broadcast_status.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>

#include "integrations/stream_deck/deck_server.h"

namespace tavu::stream_deck {

// Largest frame and message a client may send.
inline constexpr std::size_t kMaxClientMessage = 64 * 1024;

// Unbounded; pushes from any thread never wait. Closed when the connection ends, after which
// every push fails.
class ClientQueue {
 public:
  explicit ClientQueue(const boost::asio::any_io_executor& executor);
  bool push(std::string text);
  void close();
  // The next text; none once closed or when the waiting is cancelled.
  boost::asio::awaitable<std::optional<std::string>> next();

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)> channel_;
};

// Binds `address` (a literal IPv4 address and port) and accepts until the first failure.
boost::asio::awaitable<void> deck_server_task(std::shared_ptr<framework::AppHandle> app, SharedClients clients,
                                              Sender<DeckCommand> commands,
                                              std::string address = DECK_SERVER_ADDR);

// One accepted connection: handshake, listing, initial status, then deck_connection_loop.
boost::asio::awaitable<void> deck_connection_task(boost::asio::ip::tcp::socket socket,
                                                  std::shared_ptr<framework::AppHandle> app,
                                                  SharedClients clients, Sender<DeckCommand> commands);

}  // namespace tavu::stream_deck
