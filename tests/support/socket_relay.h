#pragma once
// A Unix-socket relay between a client and a server, for tests that need the connection to fail
// at a chosen moment: dropped at once, or cut at the client's next request (swallowed, as by a
// server that dies while answering). Bytes only: passed file descriptors are lost, so a
// PulseAudio client of it needs shared memory off (PULSE_CLIENTCONFIG, `client_config()`).

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace tavu::testing {

class SocketRelay {
 public:
  // Listens at `path` and connects each client to the server socket at `server`.
  SocketRelay(std::filesystem::path path, std::filesystem::path server);
  ~SocketRelay();
  SocketRelay(const SocketRelay&) = delete;
  SocketRelay& operator=(const SocketRelay&) = delete;

  // "unix:PATH", for a PulseAudio client.
  std::string address() const { return "unix:" + path_.string(); }
  // A PulseAudio client configuration that passes no descriptors, beside the relay's socket.
  std::filesystem::path client_config() const;

  // The client's next bytes close its connection instead of reaching the server (once).
  void cut_at_next_request() { cut_ = true; }

  // Closes the current connection soon; the client may connect again.
  void drop_connection();

 private:
  void run();
  void relay(int client);
  void wake();

  std::filesystem::path path_;
  std::filesystem::path server_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> cut_ = false;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace tavu::testing
