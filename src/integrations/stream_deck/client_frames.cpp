#include "integrations/stream_deck/client_frames.h"

#include <algorithm>
#include <cctype>

#include "integrations/stream_deck/websocket_message.h"

namespace tavu::stream_deck {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2, code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, code = lead & 0x07;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

std::string binary_frame_text(std::string payload) {
  if (is_valid_utf8(payload)) return payload;
  return "Binary Data<length=" + std::to_string(payload.size()) + ">";
}

std::optional<DeckCommand> client_frame_command(std::string_view text) {
  auto message = deserialize_websocket_message(text);
  if (!message) return std::nullopt;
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
