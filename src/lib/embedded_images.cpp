#include "lib/embedded_images.h"

#include "lib/embedded_image_data.h"
#include "support/fatal.h"

namespace tavu {

std::span<const uint8_t> tray_icon_unmuted_png() { return embedded_data::tray_icon_unmuted; }
std::span<const uint8_t> tray_icon_muted_png() { return embedded_data::tray_icon_muted; }
std::span<const uint8_t> window_icon_muted_png() { return embedded_data::window_icon_muted; }

framework::Image decode_embedded_image(std::span<const uint8_t> png) {
  auto image = framework::decode_png(png);
  if (!image) fatal("Failed to decode an embedded image: " + image.error());
  return std::move(image).value();
}

}  // namespace tavu
