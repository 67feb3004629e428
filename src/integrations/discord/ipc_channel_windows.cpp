/*
 * Opens the Discord desktop client's named pipe, discord-ipc-0 through discord-ipc-9, and wraps it
 * in PipeChannel. Each read or write is one overlapped ReadFile or WriteFile signalling a single
 * manual-reset event. transfer waits on that event until the operation's deadline, cancels the
 * call when time runs out, and then collects the byte count with GetOverlappedResult. read_exact
 * and write_all loop over transfer until every byte has moved.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "integrations/discord/ipc_channel.h"
#include "support/windows_handles.h"

namespace tavu::discord {
namespace {

constexpr int kPipeNumbers = 10;

std::string windows_error(const char* what, DWORD code) {
  return std::string(what) + ": Windows error " + std::to_string(code);
}

// A pipe opened for overlapped I/O: every read and write waits at most until the operation's
// deadline, then is cancelled.
class PipeChannel : public IpcChannel {
 public:
  PipeChannel(WindowsHandle pipe, WindowsHandle event) : pipe_(std::move(pipe)), event_(std::move(event)) {}

  Status write_all(const void* data, std::size_t size, Deadline deadline) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      DWORD written = 0;
      // One call moves at most MAXDWORD bytes, so a larger buffer goes over in pieces.
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
      if (auto done = transfer(false, const_cast<char*>(bytes), chunk, written, deadline); !done) return done;
      bytes += written;
      size -= written;
    }
    return {};
  }

  Status read_exact(void* data, std::size_t size, Deadline deadline) override {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
      DWORD got = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
      if (auto done = transfer(true, bytes, chunk, got, deadline); !done) return done;
      // A read that completes with 0 bytes means the pipe has reached its end.
      if (got == 0) return make_error("Discord closed the connection");
      bytes += got;
      size -= got;
    }
    return {};
  }

 private:
  // One ReadFile or WriteFile, waited for until `deadline`.
  Status transfer(bool reading, char* bytes, DWORD size, DWORD& done, Deadline deadline) {
    const char* what = reading ? "Failed to read from Discord" : "Failed to write to Discord";
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_.get();
    // No byte count is passed to the call itself; for overlapped calls it is read afterwards with
    // GetOverlappedResult.
    BOOL finished = reading ? ReadFile(pipe_.get(), bytes, size, nullptr, &overlapped)
                            : WriteFile(pipe_.get(), bytes, size, nullptr, &overlapped);
    if (!finished) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) return failure(what, error);
    }
    if (!finished && !wait_for(deadline)) {
      CancelIoEx(pipe_.get(), &overlapped);
      // overlapped and the buffer must stay valid until the cancelled call has ended, so this
      // blocks until it has before returning.
      GetOverlappedResult(pipe_.get(), &overlapped, &done, TRUE);  // the cancelled call has ended
      return make_error(kIpcTimedOut);
    }
    if (!GetOverlappedResult(pipe_.get(), &overlapped, &done, TRUE)) return failure(what, GetLastError());
    return {};
  }

  // True once the pending call has finished, false when the deadline came first.
  bool wait_for(Deadline deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // When the deadline has already passed, a wait of 0 ms just checks whether the call has
    // finished.
    DWORD milliseconds = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    return WaitForSingleObject(event_.get(), milliseconds) == WAIT_OBJECT_0;
  }

  static Status failure(const char* what, DWORD code) {
    // A broken pipe gets the same message as the peer closing on the socket side.
    if (code == ERROR_BROKEN_PIPE) return make_error("Discord closed the connection");
    return make_error(windows_error(what, code));
  }

  WindowsHandle pipe_;
  WindowsHandle event_;  // manual reset, as overlapped calls need
};

}  // namespace

std::vector<std::string> ipc_channel_candidates() {
  std::vector<std::string> candidates;
  for (int n = 0; n < kPipeNumbers; ++n) candidates.push_back("\\\\.\\pipe\\discord-ipc-" + std::to_string(n));
  return candidates;
}

Result<std::unique_ptr<IpcChannel>> open_ipc_channel() {
  for (const auto& path : ipc_channel_candidates()) {
    // A pipe that is absent or cannot be opened is passed over and the next number is tried.
    HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (opened == INVALID_HANDLE_VALUE) continue;
    WindowsHandle pipe(opened);
    // Manual reset and initially unsignalled; the same event serves every transfer on this pipe.
    WindowsHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event) return make_error(windows_error("Failed to create an event", GetLastError()));
    return std::unique_ptr<IpcChannel>(std::make_unique<PipeChannel>(std::move(pipe), std::move(event)));
  }
  return make_error("No Discord IPC pipe accepted a connection");
}

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace tavu::discord
