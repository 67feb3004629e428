#pragma once
// An RGBA image (8 bits per channel, rows top to bottom) and the PNG decoding of embedded images.

#include <cstdint>
#include <span>
#include <vector>

#include "support/result.h"

namespace tavu::framework {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

Result<Image> decode_png(std::span<const uint8_t> png);

}  // namespace tavu::framework
