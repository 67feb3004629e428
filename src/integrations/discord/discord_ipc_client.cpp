/*
 * Implements the wire side of the Discord desktop client's local IPC. A frame is an 8-byte header
 * of two little-endian 32-bit words, opcode then payload length, followed by the JSON text.
 * DiscordIpcClient builds on read_ipc_frame and write_ipc_frame: connect opens a channel and reads
 * until READY, and set_activity and clear_activity send a SET_ACTIVITY command with a fresh nonce
 * that await_reply then waits for. A transport or parse failure goes through lose_channel, which
 * drops the channel so is_connected turns false. Each operation shares one deadline of
 * kIpcOperationLimit across all of its reads and writes.
 */
#include "integrations/discord/discord_ipc_client.h"

#include <array>

namespace tavu::discord {
namespace {

using Json = nlohmann::json;

void put_u32_le(std::string& out, uint32_t value) {
  // Lowest byte first: the value 0x0102 is appended as the bytes 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

uint32_t get_u32_le(const unsigned char* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Invalid UTF-8 in a text becomes U+FFFD instead of failing the whole command.
std::string to_text(const nlohmann::ordered_json& value) {
  // An indent of -1 gives compact one-line text, as the frame payload is sent.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The text of an error the desktop client sent: its message, else the whole payload.
std::string discord_error_text(const Json& body) {
  // An error reply nests its message under "data", while a close frame may carry it at the top
  // level, so the body itself is tried too; {"data":{"message":"x","code":4000}} gives "x (4000)".
  const Json* data = body.contains("data") ? &body["data"] : &body;
  if (data->is_object() && data->contains("message") && (*data)["message"].is_string()) {
    std::string text = (*data)["message"].get<std::string>();
    if (data->contains("code") && (*data)["code"].is_number_integer()) {
      text += " (" + std::to_string((*data)["code"].get<int64_t>()) + ")";
    }
    return text;
  }
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<Json> parse_payload(const IpcFrame& frame) {
  // Parsing with exceptions off returns a discarded value for malformed text instead of throwing.
  Json body = Json::parse(frame.payload, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return make_error("Discord sent a malformed message");
  return body;
}

}  // namespace

std::string encode_ipc_frame(IpcOpcode opcode, const std::string& payload) {
  std::string out;
  out.reserve(8 + payload.size());
  put_u32_le(out, static_cast<uint32_t>(opcode));
  put_u32_le(out, static_cast<uint32_t>(payload.size()));
  out += payload;
  return out;
}

Status write_ipc_frame(IpcChannel& channel, IpcOpcode opcode, const std::string& payload, Deadline deadline) {
  std::string bytes = encode_ipc_frame(opcode, payload);
  return channel.write_all(bytes.data(), bytes.size(), deadline);
}

Result<IpcFrame> read_ipc_frame(IpcChannel& channel, Deadline deadline) {
  std::array<unsigned char, 8> header{};
  if (auto status = channel.read_exact(header.data(), header.size(), deadline); !status) {
    return make_error(status.error());
  }
  uint32_t length = get_u32_le(header.data() + 4);
  // Checked before the payload buffer is allocated, so a corrupt length cannot make the reader
  // allocate far more memory than a frame may need.
  if (length > kMaxIpcFrameSize) return make_error("Discord sent a frame of " + std::to_string(length) + " bytes");
  // The opcode is cast without a range check: an unknown value reaches the loops below, which pass
  // over it.
  IpcFrame frame{static_cast<IpcOpcode>(get_u32_le(header.data())), std::string(length, '\0')};
  if (length > 0) {
    if (auto status = channel.read_exact(frame.payload.data(), length, deadline); !status) {
      return make_error(status.error());
    }
  }
  return frame;
}

DiscordIpcClient::DiscordIpcClient(std::string app_id) : app_id_(std::move(app_id)) {}
DiscordIpcClient::~DiscordIpcClient() = default;
DiscordIpcClient::DiscordIpcClient(DiscordIpcClient&&) noexcept = default;
DiscordIpcClient& DiscordIpcClient::operator=(DiscordIpcClient&&) noexcept = default;

Status DiscordIpcClient::connect() {
  // Any earlier channel is dropped first, so a connect that fails leaves the client unconnected.
  channel_.reset();
  // One deadline covers the whole handshake, including every ping answered on the way.
  Deadline deadline = std::chrono::steady_clock::now() + kIpcOperationLimit;
  auto opened = open_ipc_channel();
  if (!opened) return make_error(opened.error());
  auto channel = std::move(*opened);

  Json handshake = {{"v", 1}, {"client_id", app_id_}};
  if (auto sent = write_ipc_frame(*channel, IpcOpcode::handshake, handshake.dump(), deadline); !sent) return sent;
  for (;;) {
    auto frame = read_ipc_frame(*channel, deadline);
    if (!frame) return make_error(frame.error());
    if (frame->opcode == IpcOpcode::ping) {
      // A pong echoes the ping's payload unchanged.
      if (auto sent = write_ipc_frame(*channel, IpcOpcode::pong, frame->payload, deadline); !sent) return sent;
      continue;
    }
    auto body = parse_payload(*frame);
    if (!body) return make_error(body.error());
    if (frame->opcode == IpcOpcode::close)
      return make_error("Discord refused the handshake: " + discord_error_text(*body));
    if (frame->opcode == IpcOpcode::frame && body->value("evt", Json()) == "READY") break;
    if (frame->opcode == IpcOpcode::frame && body->value("evt", Json()) == "ERROR") {
      return make_error("Discord refused the handshake: " + discord_error_text(*body));
    }
  }
  // The channel is stored only after READY, so is_connected is true only for a completed
  // handshake.
  channel_ = std::move(channel);
  return {};
}

Status DiscordIpcClient::set_activity(const nlohmann::ordered_json& activity) { return send_set_activity(&activity); }

Status DiscordIpcClient::clear_activity() { return send_set_activity(nullptr); }

Status DiscordIpcClient::send_set_activity(const nlohmann::ordered_json* activity) {
  if (!channel_) return make_error("Not connected to Discord");
  Deadline deadline = std::chrono::steady_clock::now() + kIpcOperationLimit;
  // Nonces count up from 1 for each client, so a reply can be matched to the command that caused
  // it.
  std::string nonce = std::to_string(next_nonce_++);
  nlohmann::ordered_json args = {{"pid", current_process_id()}};
  if (activity) args["activity"] = *activity;
  nlohmann::ordered_json command = {{"cmd", "SET_ACTIVITY"}, {"args", std::move(args)}, {"nonce", nonce}};
  if (auto sent = write_ipc_frame(*channel_, IpcOpcode::frame, to_text(command), deadline); !sent) {
    return lose_channel(sent.error());
  }
  return await_reply(nonce, deadline);
}

// Reads until the reply to `nonce`, answering pings and passing over other dispatches. Only
// an error reply leaves the channel open: after any other failure its state is unknown.
Status DiscordIpcClient::await_reply(const std::string& nonce, Deadline deadline) {
  for (;;) {
    auto frame = read_ipc_frame(*channel_, deadline);
    if (!frame) return lose_channel(frame.error());
    if (frame->opcode == IpcOpcode::ping) {
      auto sent = write_ipc_frame(*channel_, IpcOpcode::pong, frame->payload, deadline);
      if (!sent) return lose_channel(sent.error());
      continue;
    }
    auto body = parse_payload(*frame);
    if (!body) return lose_channel(body.error());
    if (frame->opcode == IpcOpcode::close) {
      return lose_channel("Discord closed the connection: " + discord_error_text(*body));
    }
    // Dispatches, replies carrying another nonce and frames of any other opcode are skipped
    // without ending the wait.
    if (frame->opcode != IpcOpcode::frame || body->value("nonce", Json()) != nonce) continue;
    // The one failure that keeps the channel: the desktop client answered, so the stream is still
    // in step.
    if (body->value("evt", Json()) == "ERROR") return make_error(discord_error_text(*body));
    return {};
  }
}

Status DiscordIpcClient::lose_channel(std::string error) {
  channel_.reset();
  return make_error(std::move(error));
}

Status DiscordIpcClient::close() {
  if (!channel_) return make_error("Not connected to Discord");
  // The channel is moved out before writing, so the client is unconnected whatever the write
  // returns, and the channel is released when this function returns.
  auto channel = std::move(channel_);
  return write_ipc_frame(*channel, IpcOpcode::close, "{}", std::chrono::steady_clock::now() + kIpcOperationLimit);
}

}  // namespace tavu::discord
