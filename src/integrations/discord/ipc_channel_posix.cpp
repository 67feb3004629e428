#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "integrations/discord/ipc_channel.h"

namespace tavu::discord {
namespace {

// Sub-folders where the sandboxed desktop clients put their socket.
constexpr const char* kSandboxFolders[] = {"", "app/com.discordapp.Discord/", "snap.discord/"};
constexpr int kSocketNumbers = 10;
// A stuck desktop client makes a call fail instead of holding the worker forever.
constexpr int kIoTimeoutSeconds = 10;

std::string system_error(const char* what, int code) { return std::string(what) + ": " + std::strerror(code); }

class SocketChannel : public IpcChannel {
 public:
  explicit SocketChannel(int fd) : fd_(fd) {}
  ~SocketChannel() override { ::close(fd_); }

  Status write_all(const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t sent = ::send(fd_, bytes, size, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0) return make_error(system_error("Failed to write to Discord", errno));
      bytes += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return {};
  }

  Status read_exact(void* data, std::size_t size) override {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
      ssize_t got = ::recv(fd_, bytes, size, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return make_error(system_error("Failed to read from Discord", errno));
      if (got == 0) return make_error("Discord closed the connection");
      bytes += got;
      size -= static_cast<std::size_t>(got);
    }
    return {};
  }

 private:
  int fd_;
};

int connect_unix_socket(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  timeval timeout{kIoTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  return fd;
}

}  // namespace

std::vector<std::string> ipc_channel_candidates() {
  std::vector<std::string> folders;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    const char* value = std::getenv(name);
    if (value && *value) folders.emplace_back(value);
  }
  folders.emplace_back("/tmp");
  for (auto& folder : folders) {
    if (folder.back() != '/') folder += '/';
  }
  std::vector<std::string> unique;
  for (const auto& folder : folders) {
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
    int fd = connect_unix_socket(path);
    if (fd >= 0) return std::unique_ptr<IpcChannel>(std::make_unique<SocketChannel>(fd));
  }
  return make_error("No Discord IPC socket accepted a connection");
}

long current_process_id() { return static_cast<long>(::getpid()); }

}  // namespace tavu::discord
