#pragma once
// Small owners for GLib allocations.

#include <glib.h>

#include <memory>

namespace tavu::framework::gtk {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

}  // namespace tavu::framework::gtk
