#pragma once
// The text forms of failed audio operations, shared by every backend.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavu::audio {

// "0x" and the code as eight upper-case hexadecimal digits.
std::string hex_code(uint32_t code);

// "message (0xCODE)"; trailing whitespace is cut from the message, and an empty message gives
// the code alone.
std::string audio_error_text(std::string_view message, uint32_t code);

// "Failed to initialize COM: HRESULT(0xCODE)".
std::string com_startup_error_text(uint32_t code);

}  // namespace tavu::audio
