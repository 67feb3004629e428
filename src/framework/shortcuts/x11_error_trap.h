#pragma once
// X errors arrive through one process-wide handler; a trap records those of one display while
// passing every other display's errors on to the handler that was there before.

#include <X11/Xlib.h>

#include <mutex>

namespace tavu::framework {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits for the server to have handled every request so far; the first error code, or Success.
  int sync();

 private:
  static std::mutex& mutex();
  std::lock_guard<std::mutex> lock_;
};

}  // namespace tavu::framework
