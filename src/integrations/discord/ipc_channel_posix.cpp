/*
 * Finds and opens the Discord desktop client's Unix socket. ipc_channel_candidates lists paths in
 * order: the runtime folder, then TMPDIR, TMP, TEMP and /tmp, each folder once, each followed by
 * the sandbox sub-folders and the numbers 0 to 9. open_ipc_channel returns a SocketChannel on the
 * first path that connects and whose peer runs as this user. SocketChannel's reads and writes
 * retry when interrupted and, on a full or empty socket, wait with poll until the operation's
 * shared deadline.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "integrations/discord/ipc_channel.h"
#include "support/file_descriptor.h"
#include "support/paths.h"

namespace tavu::discord {
namespace {

// Sub-folders where the sandboxed desktop clients put their socket.
constexpr const char* kSandboxFolders[] = {"", "app/com.discordapp.Discord/", "snap.discord/"};
// The names discord-ipc-0 through discord-ipc-9 are tried in each folder.
constexpr int kSocketNumbers = 10;

std::string system_error(const char* what, int code) { return std::string(what) + ": " + std::strerror(code); }

// A non-blocking socket: every wait is a poll bounded by the operation's deadline.
class SocketChannel : public IpcChannel {
 public:
  explicit SocketChannel(FileDescriptor fd) : fd_(std::move(fd)) {}

  Status write_all(const void* data, std::size_t size, Deadline deadline) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      // MSG_NOSIGNAL makes writing to a closed peer fail with EPIPE instead of raising SIGPIPE,
      // which would end the process.
      ssize_t sent = ::send(fd_.get(), bytes, size, MSG_NOSIGNAL);
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (auto ready = wait_until_ready(POLLOUT, deadline); !ready) return ready;
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0) return make_error(system_error("Failed to write to Discord", errno));
      bytes += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return {};
  }

  Status read_exact(void* data, std::size_t size, Deadline deadline) override {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
      ssize_t got = ::recv(fd_.get(), bytes, size, 0);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (auto ready = wait_until_ready(POLLIN, deadline); !ready) return ready;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return make_error(system_error("Failed to read from Discord", errno));
      // recv returns 0 at end of stream: the peer closed before all requested bytes came.
      if (got == 0) return make_error("Discord closed the connection");
      bytes += got;
      size -= static_cast<std::size_t>(got);
    }
    return {};
  }

 private:
  Status wait_until_ready(short events, Deadline deadline) {
    for (;;) {
      // Rounding up means 0.4 ms left still waits 1 ms instead of timing out early; once the
      // deadline has passed the wait fails with kIpcTimedOut.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return make_error(kIpcTimedOut);
      pollfd entry{fd_.get(), events, 0};
      int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
      if (ready > 0) return {};  // readable, writable, or an error the next call reports
      // An interrupted poll loops, recomputing the time left, so signals cannot stretch the wait
      // past the deadline.
      if (ready < 0 && errno != EINTR) return make_error(system_error("Failed to wait for Discord", errno));
    }
  }

  FileDescriptor fd_;
};

// Another local user can listen in a shared folder such as /tmp and pose as Discord.
bool served_by_this_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  // SO_PEERCRED reports the credentials of the process on the other end of the socket; the channel
  // is accepted only when that process's uid is ours.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

// A connected non-blocking socket; none when nothing of this user accepts at `path` (a full
// backlog counts as not accepting).
FileDescriptor connect_unix_socket(const std::string& path) {
  sockaddr_un address{};
  // sun_path must hold the path and its terminator, so a path that does not fit is skipped rather
  // than cut short.
  if (path.size() >= sizeof(address.sun_path)) return {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return {};
  // On a non-blocking Unix socket, connect returns at once; a listener whose backlog is full fails
  // it rather than making it wait.
  const bool connected = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (!connected || !served_by_this_user(fd.get())) return {};
  return fd;
}

}  // namespace

std::vector<std::string> ipc_channel_candidates() {
  std::vector<std::string> folders;
  if (auto runtime = xdg_runtime_dir()) folders.push_back(runtime->string());
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
    const char* value = std::getenv(name);
    if (value && *value) folders.emplace_back(value);
  }
  folders.emplace_back("/tmp");
  for (auto& folder : folders) {
    // A trailing slash is added so that "/tmp" and "/tmp/" become one entry after the
    // deduplication below.
    if (folder.back() != '/') folder += '/';
  }
  std::vector<std::string> unique;
  for (const auto& folder : folders) {
    // The first occurrence is kept in order: with TMPDIR=/tmp, /tmp is tried once, in TMPDIR's
    // place.
    if (std::find(unique.begin(), unique.end(), folder) == unique.end()) unique.push_back(folder);
  }

  std::vector<std::string> candidates;
  for (const auto& folder : unique) {
    for (const char* sandbox : kSandboxFolders) {
      for (int n = 0; n < kSocketNumbers; ++n) {
        candidates.push_back(folder + sandbox + "discord-ipc-" + std::to_string(n));
      }
    }
  }
  return candidates;
}

Result<std::unique_ptr<IpcChannel>> open_ipc_channel() {
  for (const auto& path : ipc_channel_candidates()) {
    FileDescriptor fd = connect_unix_socket(path);
    if (fd.get() >= 0) return std::unique_ptr<IpcChannel>(std::make_unique<SocketChannel>(std::move(fd)));
  }
  return make_error("No Discord IPC socket of this user accepted a connection");
}

long current_process_id() { return static_cast<long>(::getpid()); }

}  // namespace tavu::discord
