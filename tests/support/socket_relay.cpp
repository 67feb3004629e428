/*
 * Listens on a Unix socket at path_ and forwards each connection to server_, so a test can cut a
 * client off without touching the server. A thread in run() accepts one client at a time, and
 * relay() copies bytes both ways with poll until either side ends. The wake_ pipe interrupts that
 * thread: the destructor uses it to stop, drop_connection to end the current connection, and run()
 * consumes each byte.
 */
#include "support/socket_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "support/test_home.h"

namespace tavu::testing {
namespace {

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The struct is zeroed and at most size - 1 bytes are copied, so sun_path stays terminated;
  // longer paths are cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// Copies what is readable on `from` to `to`; false when `from` ended or either side failed.
bool forward(int from, int to) {
  char buffer[65536];
  const ssize_t got = read(from, buffer, sizeof buffer);
  if (got <= 0) return false;
  for (ssize_t sent = 0; sent < got;) {
    const ssize_t n = send(to, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

}  // namespace

SocketRelay::SocketRelay(std::filesystem::path path, std::filesystem::path server)
    : path_(std::move(path)), server_(std::move(server)) {
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(path_);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
      listen(listener_, 4) < 0 || pipe(wake_) < 0)
    throw std::runtime_error("socket relay: cannot listen at " + path_.string());
  thread_ = std::thread([this] { run(); });
}

SocketRelay::~SocketRelay() {
  // stopping_ is set before the wake-up so that the thread sees it once poll returns.
  stopping_ = true;
  wake();
  thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]}) close(fd);
  // Removing the socket file lets a later relay bind the same path.
  std::filesystem::remove(path_);
}

std::filesystem::path SocketRelay::client_config() const {
  auto file = path_;
  file += ".client.conf";
  // The file is written once and reused by later calls.
  if (!std::filesystem::exists(file)) write_file(file, "autospawn = no\nenable-shm = no\n");
  return file;
}

void SocketRelay::drop_connection() { wake(); }

void SocketRelay::wake() { (void)write(wake_[1], "x", 1); }

void SocketRelay::run() {
  while (!stopping_) {
    pollfd fds[] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) return;
    char woken;
    // A wake-up while no client is connected only sends the loop back to check stopping_.
    if (fds[1].revents && read(wake_[0], &woken, 1) == 1) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // relay blocks, so a further client waits in the listen backlog until this one ends.
    relay(client);
    close(client);
  }
}

// One connection at a time: clients of these tests reconnect only after the last one ended.
void SocketRelay::relay(int client) {
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(server_);
  if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    if (server >= 0) close(server);
    return;
  }
  for (;;) {
    pollfd fds[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The wake byte is left unread here so that run's poll sees it too.
    if (poll(fds, 3, -1) < 0 || fds[2].revents) break;  // stopping or dropping: run() reads the wake-up
    // While cut_ is set, the client's next data ends the connection instead of being forwarded;
    // exchange clears the flag, so it acts once.
    if (fds[0].revents && (cut_.exchange(false) || !forward(client, server))) break;
    if (fds[1].revents && !forward(server, client)) break;
  }
  close(server);
}

}  // namespace tavu::testing
