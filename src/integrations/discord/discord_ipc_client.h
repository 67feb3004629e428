#pragma once
// Our client of the Discord desktop client's local IPC: frames of a little-endian opcode and
// length followed by JSON; a handshake with the application id answered by a READY dispatch;
// SET_ACTIVITY commands, each answered by a reply with the same nonce.

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "integrations/discord/ipc_channel.h"
#include "support/result.h"

namespace tavu::discord {

enum class IpcOpcode : uint32_t { handshake = 0, frame = 1, close = 2, ping = 3, pong = 4 };

struct IpcFrame {
  IpcOpcode opcode = IpcOpcode::frame;
  std::string payload;  // JSON text
};

// Largest frame accepted from the desktop client.
inline constexpr uint32_t kMaxIpcFrameSize = 1u << 20;

std::string encode_ipc_frame(IpcOpcode opcode, const std::string& payload);
Status write_ipc_frame(IpcChannel& channel, IpcOpcode opcode, const std::string& payload, Deadline deadline);
Result<IpcFrame> read_ipc_frame(IpcChannel& channel, Deadline deadline);

class DiscordIpcClient {
 public:
  // An unconnected client.
  explicit DiscordIpcClient(std::string app_id);
  ~DiscordIpcClient();  // releases the channel without a closing frame
  DiscordIpcClient(DiscordIpcClient&&) noexcept;
  DiscordIpcClient& operator=(DiscordIpcClient&&) noexcept;

  // Opens the local channel and performs the handshake. Each operation ends within
  // kIpcOperationLimit, whatever the desktop client sends or leaves unsent.
  Status connect();
  // SET_ACTIVITY with this process's id and the activity.
  Status set_activity(const nlohmann::ordered_json& activity);
  // SET_ACTIVITY with this process's id and no activity.
  Status clear_activity();
  // Sends the closing frame and releases the channel.
  Status close();
  // False once a read or write failed: Discord refusing a command keeps the channel.
  bool is_connected() const { return channel_ != nullptr; }

 private:
  Status send_set_activity(const nlohmann::ordered_json* activity);
  Status await_reply(const std::string& nonce, Deadline deadline);
  Status lose_channel(std::string error);

  std::string app_id_;
  std::unique_ptr<IpcChannel> channel_;
  uint64_t next_nonce_ = 1;
};

}  // namespace tavu::discord
