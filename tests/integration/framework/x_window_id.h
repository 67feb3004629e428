#pragma once
// The X window id of a GTK window (in a file of its own: the X headers' macros clash with ours).

#include <gtk/gtk.h>

namespace tavu::testing {

// 0 while the window is not realized. Event loop only.
unsigned long x_window_id(GtkWindow* window);

}  // namespace tavu::testing
