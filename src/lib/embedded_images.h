#pragma once
// The tray and window images built into the program (PNG bytes from icons/), decoded and scaled
// to the sizes the tray and the window manager are given once, on first use.

#include "framework/image.h"

namespace tavu {

// An image that does not decode is a fatal stop of the caller.
const framework::Image& tray_icon_image(bool muted);
const framework::Image& window_icon_muted_image();

}  // namespace tavu
