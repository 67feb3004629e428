/*
 * Reads the environment to tell whether the session is Wayland and whether an X display can be
 * reached; a variable set to an empty value counts as unset.
 */
#include "framework/desktop_session.h"

#include <cstdlib>
#include <string_view>

namespace tavu::framework {
namespace {

bool set_and_not_empty(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (type && std::string_view(type) == "wayland") || set_and_not_empty("WAYLAND_DISPLAY");
}

bool x11_display_available() { return set_and_not_empty("DISPLAY"); }

}  // namespace tavu::framework
