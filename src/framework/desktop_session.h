#pragma once
// The kind of desktop session the program runs in, as its environment tells.

namespace tavu::framework {

// XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY is set.
bool wayland_session();
// DISPLAY is set: an X server (XWayland on a Wayland session) takes X11 clients.
bool x11_display_available();

}  // namespace tavu::framework
