#include <windows.h>

#include "integrations/discord/ipc_channel.h"

namespace tavu::discord {
namespace {

constexpr int kPipeNumbers = 10;

std::string windows_error(const char* what, DWORD code) {
  return std::string(what) + ": Windows error " + std::to_string(code);
}

class PipeChannel : public IpcChannel {
 public:
  explicit PipeChannel(HANDLE pipe) : pipe_(pipe) {}
  ~PipeChannel() override { CloseHandle(pipe_); }

  Status write_all(const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      DWORD written = 0;
      if (!WriteFile(pipe_, bytes, static_cast<DWORD>(size), &written, nullptr)) {
        return make_error(windows_error("Failed to write to Discord", GetLastError()));
      }
      bytes += written;
      size -= written;
    }
    return {};
  }

  Status read_exact(void* data, std::size_t size) override {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
      DWORD got = 0;
      if (!ReadFile(pipe_, bytes, static_cast<DWORD>(size), &got, nullptr)) {
        DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE) return make_error("Discord closed the connection");
        return make_error(windows_error("Failed to read from Discord", code));
      }
      if (got == 0) return make_error("Discord closed the connection");
      bytes += got;
      size -= got;
    }
    return {};
  }

 private:
  HANDLE pipe_;
};

}  // namespace

std::vector<std::string> ipc_channel_candidates() {
  std::vector<std::string> candidates;
  for (int n = 0; n < kPipeNumbers; ++n) candidates.push_back("\\\\.\\pipe\\discord-ipc-" + std::to_string(n));
  return candidates;
}

Result<std::unique_ptr<IpcChannel>> open_ipc_channel() {
  for (const auto& path : ipc_channel_candidates()) {
    HANDLE pipe = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return std::unique_ptr<IpcChannel>(std::make_unique<PipeChannel>(pipe));
  }
  return make_error("No Discord IPC pipe accepted a connection");
}

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace tavu::discord
