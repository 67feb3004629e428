#include "framework/shortcuts/x11_error_trap.h"

namespace tavu::framework {
namespace {

Display* trapped_display = nullptr;
int first_error = Success;
XErrorHandler previous_handler = nullptr;

int handle_error(Display* display, XErrorEvent* event) {
  if (display == trapped_display) {
    if (first_error == Success) first_error = event->error_code;
    return 0;
  }
  return previous_handler ? previous_handler(display, event) : 0;
}

}  // namespace

// Guards the trap's state above; static, as XSetErrorHandler is process-wide, so the traps of
// every display and service take turns. No other lock of the shortcut service is taken under it.
std::mutex& X11ErrorTrap::mutex() {
  static std::mutex m;
  return m;
}

X11ErrorTrap::X11ErrorTrap(Display* display) : lock_(mutex()) {
  trapped_display = display;
  first_error = Success;
  previous_handler = XSetErrorHandler(&handle_error);
}

X11ErrorTrap::~X11ErrorTrap() {
  XSetErrorHandler(previous_handler);
  trapped_display = nullptr;
}

int X11ErrorTrap::sync() {
  XSync(trapped_display, False);
  return first_error;
}

}  // namespace tavu::framework
