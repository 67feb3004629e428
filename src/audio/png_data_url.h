#pragma once
// PNG encoding of RGBA pixels and "data:image/png;base64," URLs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavu::audio {

// 8 bits per channel, colour type 6, rows top to bottom; none when the pixel count does not
// match the size (or the size is empty or too large).
std::optional<std::vector<uint8_t>> encode_png_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

// Standard alphabet with "=" padding.
std::string base64_encode(std::span<const uint8_t> bytes);

std::string png_data_url(std::span<const uint8_t> png);

}  // namespace tavu::audio
