/*
 * Formats audio failure codes as fixed-width hexadecimal and attaches them to messages.
 */
#include "audio/audio_errors.h"

namespace tavu::audio {

std::string hex_code(uint32_t code) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "0x";
  // Eight nibbles, most significant first: 31 gives 0x0000001F.
  for (int shift = 28; shift >= 0; shift -= 4) out += digits[(code >> shift) & 0xF];
  return out;
}

std::string audio_error_text(std::string_view message, uint32_t code) {
  const auto end = message.find_last_not_of(" \t\n\v\f\r");
  // A message of only whitespace finds npos and becomes empty, so only the code is returned.
  message = end == std::string_view::npos ? std::string_view{} : message.substr(0, end + 1);
  if (message.empty()) return hex_code(code);
  return std::string(message) + " (" + hex_code(code) + ")";
}

std::string com_startup_error_text(uint32_t code) {
  return "Failed to initialize COM: HRESULT(" + hex_code(code) + ")";
}

}  // namespace tavu::audio
