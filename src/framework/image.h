#pragma once
// An RGBA image (8 bits per channel, rows top to bottom), the PNG decoding of embedded images and
// the scaling of icons.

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

// The image scaled down, aspect kept, until its longer side is at most max_side (each new pixel
// the alpha-weighted average of the pixels it covers); an image that fits comes back as it is.
Image fit_image(const Image& image, uint32_t max_side);

}  // namespace tavu::framework
