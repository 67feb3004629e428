#include "e2e/support/window_image.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <sstream>
#include <stdexcept>

#include "support/process.h"

namespace tavu::testing {
namespace {

Window visible_window(const std::string& title) {
  auto found = run_command({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
  std::stringstream ids(found.output);
  unsigned long id = 0;
  if (!(ids >> id)) throw std::runtime_error("no visible window titled " + title);
  return id;
}

}  // namespace

// Each call opens the current DISPLAY of its own: every test has a fresh X server.
void save_window_image(const std::string& title, const std::filesystem::path& file) {
  gdk_set_allowed_backends("x11");
  GdkDisplay* display = gdk_display_open(nullptr);
  if (!display) throw std::runtime_error("no X display");
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, visible_window(title));
  GdkPixbuf* image = nullptr;
  if (window) {
    // Read from the screen, as composited: a transparent window's own pixels keep stale colours.
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    image = gdk_pixbuf_get_from_window(gdk_screen_get_root_window(gdk_display_get_default_screen(display)), x, y,
                                       gdk_window_get_width(window), gdk_window_get_height(window));
    g_object_unref(window);
  }
  gdk_display_close(display);
  if (!image) throw std::runtime_error("the window titled " + title + " could not be read");
  std::filesystem::create_directories(file.parent_path());
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(image, file.c_str(), "png", &error, nullptr);
  g_object_unref(image);
  if (!saved) {
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("saving " + file.string() + ": " + text);
  }
}

}  // namespace tavu::testing
