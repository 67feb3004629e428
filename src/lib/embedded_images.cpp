/*
 * Decodes the built-in PNG icons on first request and keeps each one as a function-local static.
 * Later calls return a reference to that same decoded, fitted image. The language initialises each
 * static once, even when first calls race.
 */
#include "lib/embedded_images.h"

#include <cstdint>
#include <span>

#include "framework/app_handle.h"
#include "lib/embedded_image_data.h"
#include "support/fatal.h"

namespace tavu {
namespace {

// A decode failure stops the program with the decoder's own message. A decoded image is passed
// through fit_image with the side limit the caller gives.
framework::Image decode_embedded_image(std::span<const uint8_t> png, uint32_t max_side) {
  auto image = framework::decode_png(png);
  if (!image) fatal("Failed to decode an embedded image: " + image.error());
  return framework::fit_image(*image, max_side);
}

}  // namespace

// The first call decodes both tray images, whichever state it asks for, because both static
// declarations are reached in order.
const framework::Image& tray_icon_image(bool muted) {
  static const framework::Image unmuted =
      decode_embedded_image(embedded_data::tray_icon_unmuted, framework::kTrayIconSize);
  static const framework::Image muted_image =
      decode_embedded_image(embedded_data::tray_icon_muted, framework::kTrayIconSize);
  return muted ? muted_image : unmuted;
}

const framework::Image& window_icon_muted_image() {
  static const framework::Image image =
      decode_embedded_image(embedded_data::window_icon_muted, framework::kWindowIconSize);
  return image;
}

}  // namespace tavu
