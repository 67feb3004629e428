#include "framework/image.h"

#include <png.h>

namespace tavu::framework {

Result<Image> decode_png(std::span<const uint8_t> png) {
  png_image decoder{};
  decoder.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&decoder, png.data(), png.size())) {
    return make_error(std::string("invalid PNG image: ") + decoder.message);
  }
  decoder.format = PNG_FORMAT_RGBA;
  Image image;
  image.width = decoder.width;
  image.height = decoder.height;
  image.rgba.resize(PNG_IMAGE_SIZE(decoder));
  if (!png_image_finish_read(&decoder, nullptr, image.rgba.data(), 0, nullptr)) {
    std::string message = decoder.message;
    png_image_free(&decoder);
    return make_error("invalid PNG image: " + message);
  }
  return image;
}

}  // namespace tavu::framework
