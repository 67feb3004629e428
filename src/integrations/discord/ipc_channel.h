#pragma once
// The byte channel to the Discord desktop client: a Unix socket "discord-ipc-N" in the runtime
// or temporary folder (also inside the Flatpak and Snap sandboxes' folders), a named pipe of the
// same name on Windows.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "support/result.h"

namespace tavu::discord {

// When an IPC operation must have ended, whatever the desktop client does.
using Deadline = std::chrono::steady_clock::time_point;

// What one operation (a connect with its handshake, or one command with its reply) may take in all.
inline constexpr std::chrono::seconds kIpcOperationLimit{5};

inline constexpr const char* kIpcTimedOut = "Discord did not answer in time";

class IpcChannel {
 public:
  virtual ~IpcChannel() = default;
  virtual Status write_all(const void* data, std::size_t size, Deadline deadline) = 0;
  virtual Status read_exact(void* data, std::size_t size, Deadline deadline) = 0;
};

// Where the desktop client may listen, in the order they are tried.
std::vector<std::string> ipc_channel_candidates();

// Opens the first candidate that accepts a connection and is served by this user.
Result<std::unique_ptr<IpcChannel>> open_ipc_channel();

// This process's id, as the presence commands carry it.
long current_process_id();

}  // namespace tavu::discord
