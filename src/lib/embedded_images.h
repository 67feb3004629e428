#pragma once
// The tray and window images built into the program (PNG bytes from icons/).

#include <cstdint>
#include <span>

#include "framework/image.h"

namespace tavu {

std::span<const uint8_t> tray_icon_unmuted_png();
std::span<const uint8_t> tray_icon_muted_png();
std::span<const uint8_t> window_icon_muted_png();

// Decodes one of the images above; an image that does not decode is a fatal stop.
framework::Image decode_embedded_image(std::span<const uint8_t> png);

}  // namespace tavu
