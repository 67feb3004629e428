#pragma once
// A WebSocket client on a plain loopback TCP socket, for tests that need what a library client
// hides: a client that stops reading, reading many frames without keeping them, or the exact
// moment the server closes. Server frames are read one by one; client frames go out masked.

#include <chrono>
#include <optional>
#include <string>

namespace tavu::testing {

class RawWebSocket {
 public:
  // Connects to 127.0.0.1:`port`; a `receive_buffer` of bytes keeps the socket's window that
  // small (0: the system's default). Reads give up after `read_limit`.
  explicit RawWebSocket(int port, int receive_buffer = 0, std::chrono::seconds read_limit = std::chrono::seconds(20));
  ~RawWebSocket();
  RawWebSocket(const RawWebSocket&) = delete;
  RawWebSocket& operator=(const RawWebSocket&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends the upgrade request; true once the server answered 101.
  bool upgrade();
  // The next text frame; none when the server closed the connection or nothing came in time.
  std::optional<std::string> next_text();
  bool send_text(const std::string& text);
  // Bytes as they are, outside any frame.
  bool send_bytes(const std::string& bytes);
  // True when the server closed the connection (rather than staying silent until the limit).
  bool closed_by_server();
  // The code of the close frame the server sent, once next_text() has met it.
  std::optional<int> close_code() const { return close_code_; }
  // Ends the connection from this side; a read waiting on another thread returns.
  void shut_down();

 private:
  bool fill();

  int fd_ = -1;
  std::string pending_;
  bool closed_ = false;
  std::optional<int> close_code_;
};

}  // namespace tavu::testing
