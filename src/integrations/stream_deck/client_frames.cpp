/*
 * Turns what a client sends into DeckCommand values and builds the status frame: binary payloads
 * become text, text is read as a WebSocket message, and only two actions map to commands.
 * is_web_page_origin classifies a handshake's Origin header.
 */
#include "integrations/stream_deck/client_frames.h"

#include <algorithm>
#include <cctype>

#include "integrations/stream_deck/websocket_message.h"
#include "support/utf8.h"

namespace tavu::stream_deck {

std::string binary_frame_text(std::string payload) {
  if (is_valid_utf8(payload)) return payload;
  return "Binary Data<length=" + std::to_string(payload.size()) + ">";
}

std::optional<DeckCommand> client_frame_command(std::string_view text) {
  auto message = deserialize_websocket_message(text);
  if (!message) return std::nullopt;
  // A "mute" whose muted is absent or null yields no command.
  if (message->action == "mute" && message->muted) {
    return *message->muted ? DeckCommand::set_muted : DeckCommand::set_unmuted;
  }
  if (message->action == "toggle") return DeckCommand::toggle;
  return std::nullopt;
}

std::string status_frame_text(bool muted) {
  std::string text;
  text.reserve(kMessageBufferReserve);
  serialize_websocket_message(WebSocketMessage{"status", muted, std::nullopt}, text);
  return text;
}

bool is_web_page_origin(std::string_view origin) {
  auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!origin.empty() && is_space(origin.front())) origin.remove_prefix(1);
  while (!origin.empty() && is_space(origin.back())) origin.remove_suffix(1);
  std::string lower(origin);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "null" || lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace tavu::stream_deck
