#pragma once
// A queue registered with a Stream Deck server as a connected client: the frames a connection
// would send, taken as they arrive.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "integrations/stream_deck/deck_server_tasks.h"

namespace tavu::testing {

class DeckClientListener {
 public:
  explicit DeckClientListener(stream_deck::DeckServer& server) : server_(server) {
    server_.clients->lock_or_fatal()->push_back(queue_);
    boost::asio::co_spawn(io_, read(), boost::asio::detached);
  }
  // Leaves the server's list as well: the queue's channels must go before io_ does.
  ~DeckClientListener() {
    queue_->close();
    io_.poll();
    std::erase(*server_.clients->lock_or_fatal(), queue_);
  }
  std::vector<std::string> take() {
    io_.poll();
    return std::exchange(received_, {});
  }

 private:
  boost::asio::awaitable<void> read() {
    while (auto text = co_await queue_->next()) received_.push_back(*text);
  }

  stream_deck::DeckServer& server_;
  boost::asio::io_context io_;
  std::shared_ptr<stream_deck::ClientQueue> queue_ = std::make_shared<stream_deck::ClientQueue>(io_.get_executor());
  std::vector<std::string> received_;
};

}  // namespace tavu::testing
