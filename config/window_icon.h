#pragma once
// The default window icon, generated at build time from its PNG source.

#include <cstdint>

namespace tavu::config::generated {

extern const uint32_t kWindowIconWidth;
extern const uint32_t kWindowIconHeight;
extern const uint8_t kWindowIconRgba[];

}  // namespace tavu::config::generated
