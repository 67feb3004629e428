/*
 * Decodes PNG bytes into the 8-bit RGBA Image and shrinks images for icons. decode_png lets libpng
 * convert any PNG layout to RGBA. fit_image maps each target pixel to a block of source pixels and
 * has average_block blend that block, so a result pixel reads only inside the source.
 */
#include "framework/image.h"

#include <png.h>

#include <algorithm>

namespace tavu::framework {

Result<Image> decode_png(std::span<const uint8_t> png) {
  png_image decoder{};
  decoder.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&decoder, png.data(), png.size())) {
    return make_error(std::string("invalid PNG image: ") + decoder.message);
  }
  // Set after the header is read and before the size is taken, so PNG_IMAGE_SIZE counts four bytes
  // per pixel and libpng converts every source format to RGBA.
  decoder.format = PNG_FORMAT_RGBA;
  Image image;
  image.width = decoder.width;
  image.height = decoder.height;
  image.rgba.resize(PNG_IMAGE_SIZE(decoder));
  // A row stride of 0 asks for tightly packed rows, matching the width * 4 layout of Image.
  if (!png_image_finish_read(&decoder, nullptr, image.rgba.data(), 0, nullptr)) {
    std::string message = decoder.message;
    png_image_free(&decoder);
    return make_error("invalid PNG image: " + message);
  }
  return image;
}

}  // namespace tavu::framework

namespace tavu::framework {
namespace {

// The average of the source block [x0, x1) x [y0, y1), colours weighted by their alpha.
void average_block(const Image& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, uint8_t* out) {
  uint64_t colour[3] = {0, 0, 0};
  uint64_t alpha = 0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
      // Colours are weighted by alpha, so a transparent pixel's hidden colour does not tint the
      // result.
      for (int c = 0; c < 3; ++c) colour[c] += uint64_t{p[c]} * p[3];
      alpha += p[3];
    }
  const uint64_t count = uint64_t{x1 - x0} * (y1 - y0);
  // A fully transparent block has no weight and gets black. Alpha itself is the plain rounded mean
  // over the block.
  for (int c = 0; c < 3; ++c) out[c] = alpha ? static_cast<uint8_t>((colour[c] + alpha / 2) / alpha) : 0;
  out[3] = static_cast<uint8_t>((alpha + count / 2) / count);
}

}  // namespace

Image fit_image(const Image& image, uint32_t max_side) {
  const uint32_t longer = std::max(image.width, image.height);
  if (longer <= max_side || max_side == 0) return image;
  // Example: 1000x500 into 100 gives (1000*100+500)/1000 = 100 by (500*100+500)/1000 = 50. A
  // 1000x1 strip gets 0 for its height, which is raised to 1.
  auto scaled = [&](uint32_t side) { return std::max<uint32_t>(1, (uint64_t{side} * max_side + longer / 2) / longer); };
  Image fitted{scaled(image.width), scaled(image.height), {}};
  fitted.rgba.resize(size_t{fitted.width} * fitted.height * 4);
  // The source edge of target cell i. For 1000 -> 100, cell 3 spans source columns [30, 40).
  auto edge = [](uint32_t i, uint32_t from, uint32_t to) { return static_cast<uint32_t>(uint64_t{i} * from / to); };
  for (uint32_t y = 0; y < fitted.height; ++y) {
    const uint32_t y0 = edge(y, image.height, fitted.height);
    const uint32_t y1 = std::max(y0 + 1, edge(y + 1, image.height, fitted.height));
    for (uint32_t x = 0; x < fitted.width; ++x) {
      const uint32_t x0 = edge(x, image.width, fitted.width);
      const uint32_t x1 = std::max(x0 + 1, edge(x + 1, image.width, fitted.width));
      average_block(image, x0, x1, y0, y1, &fitted.rgba[(size_t{y} * fitted.width + x) * 4]);
    }
  }
  return fitted;
}

}  // namespace tavu::framework
