/*
 * Captures what the screen shows of a visible X window, found by exact title through xdotool, as
 * packed 8-bit RGB rows, and writes such an image to PNG. read_window_image opens its own display,
 * reads the window's area from the root window, and converts the pixbuf with from_pixbuf; save_png
 * wraps the RGB data back into a pixbuf to save it.
 */
#include "e2e/support/window_image.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <sstream>
#include <stdexcept>

#include "support/process.h"

namespace tavu::testing {
namespace {

Window visible_window(const std::string& title) {
  // The title is anchored with ^ and $ so a window whose name only contains it is not taken; the
  // first id printed is used.
  auto found = run_command({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
  std::stringstream ids(found.output);
  unsigned long id = 0;
  if (!(ids >> id)) throw std::runtime_error("no visible window titled " + title);
  return id;
}

ScreenImage from_pixbuf(GdkPixbuf* pixbuf) {
  ScreenImage image{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // Rows may be padded past width times channels, so each pixel is addressed through the stride:
  // with 4 channels and stride 12, pixel (1, 2) starts at 2*12 + 1*4 = 28.
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.rgb.insert(image.rgb.end(), pixels + y * stride + x * channels, pixels + y * stride + x * channels + 3);
  return image;
}

}  // namespace

// Each call opens the current DISPLAY of its own: every test has a fresh X server. The image is
// read from the screen: a transparent window's own pixels do not show what the user sees.
ScreenImage read_window_image(const std::string& title) {
  gdk_set_allowed_backends("x11");
  GdkDisplay* display = gdk_display_open(nullptr);
  if (!display) throw std::runtime_error("no X display");
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, visible_window(title));
  GdkPixbuf* pixbuf = nullptr;
  if (window) {
    int x = 0, y = 0;
    // The origin is in root-window coordinates, the same ones used to cut the area out of the root
    // window.
    gdk_window_get_origin(window, &x, &y);
    pixbuf = gdk_pixbuf_get_from_window(gdk_screen_get_root_window(gdk_display_get_default_screen(display)), x, y,
                                        gdk_window_get_width(window), gdk_window_get_height(window));
    g_object_unref(window);
  }
  // The display is closed before the null check so it is released on failure too.
  gdk_display_close(display);
  if (!pixbuf) throw std::runtime_error("the window titled " + title + " could not be read");
  ScreenImage image = from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return image;
}

void save_png(const ScreenImage& image, const std::filesystem::path& file) {
  // The pixbuf refers to image.rgb rather than copying it, with rows packed at width*3 bytes and
  // no alpha; image must outlive it, which holds since it is unreferenced before returning.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, image.width,
                                               image.height, image.width * 3, nullptr, nullptr);
  std::filesystem::create_directories(file.parent_path());
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    // The message is copied before the GError is freed, since it belongs to the error.
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("saving " + file.string() + ": " + text);
  }
}

}  // namespace tavu::testing
