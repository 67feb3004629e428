#pragma once
// WebSocketMessage: the one JSON record carried by every Stream Deck frame, its compact
// writer and its strict reader.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tavu::stream_deck {

struct WebSocketMessage {
  std::string type;                   // "status" in every frame the server sends
  std::optional<bool> muted;          // the mute state, or the wanted one with action "mute"
  std::optional<std::string> action;  // "mute" or "toggle", sent by clients

  bool operator==(const WebSocketMessage&) const = default;
};

// Room that holds every status frame without growing.
inline constexpr std::size_t kMessageBufferReserve = 128;

// Appends {"type":...,"muted":...,"action":...} to `out`: keys in that order, only present
// ones, no whitespace.
void serialize_websocket_message(const WebSocketMessage& message, std::string& out);

// One JSON object (keys in any order, unknown keys skipped, a repeated key is an error) or a
// three-element array [type, muted, action], followed by nothing but whitespace.
Result<WebSocketMessage> deserialize_websocket_message(std::string_view text);

// Nesting limit for the values of skipped keys.
inline constexpr int kMaxSkippedDepth = 128;

}  // namespace tavu::stream_deck
