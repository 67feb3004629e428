/*
 * Maps a GTK window to its X11 window id, or 0 while GTK has no GdkWindow for it.
 */
#include "x_window_id.h"

#include <gdk/gdkx.h>

namespace tavu::testing {

unsigned long x_window_id(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_x11_window_get_xid(gdk) : 0;
}

}  // namespace tavu::testing
