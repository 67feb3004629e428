#pragma once
// An Image as a GdkPixbuf, for the windows' icons and the XEmbed tray icon.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>

#include "framework/glib_owners.h"
#include "framework/image.h"

namespace tavu::framework {

// None when the image is empty or its pixels do not match its size.
inline GObjectPtr<GdkPixbuf> pixbuf_of(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  const GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         static_cast<int>(image.width), static_cast<int>(image.height),
                                                         static_cast<int>(image.width) * 4));
}

}  // namespace tavu::framework
