#pragma once
// The `ws` WebSocket client of ws_peer.js in a child process: commands go to its standard
// input, its events (one JSON object a line) are collected as they arrive.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavu::testing {

class WsPeer {
 public:
  explicit WsPeer(const std::string& url);
  ~WsPeer();
  WsPeer(const WsPeer&) = delete;
  WsPeer& operator=(const WsPeer&) = delete;

  void command(const nlohmann::json& command);
  void open(int id) { command({{"op", "open"}, {"id", id}}); }
  void open_with_origin(int id, const std::string& origin) {
    command({{"op", "open"}, {"id", id}, {"origin", origin}});
  }
  void send_text(int id, const std::string& text) { command({{"op", "send"}, {"id", id}, {"text", text}}); }
  void send_binary(int id, const std::string& bytes);
  void close(int id) { command({{"op", "close"}, {"id", id}}); }

  std::vector<nlohmann::json> events();
  // Events of one connection with the given name ("message", "open", ...).
  std::vector<nlohmann::json> events_of(int id, const std::string& name);
  // Texts of the messages one connection received, in order.
  std::vector<std::string> messages(int id);
  // Waits (up to a generous limit) until `done` holds for the events so far.
  bool wait_until(const std::function<bool(const std::vector<nlohmann::json>&)>& done);
  bool wait_for_event(int id, const std::string& name, std::size_t count = 1);

 private:
  void read_events(int fd);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> events_;
};

}  // namespace tavu::testing
