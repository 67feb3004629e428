// A window titled "Drag Source" that a test drags from with the pointer (xdotool): it offers the
// URI given as its argument as text/uri-list and reports each step of the drag on standard output.
#include <gtk/gtk.h>

#include <cstdio>

namespace {

// Flushes each line because standard output to a pipe is block-buffered, and the test waits on
// each step as it arrives.
void report(const char* step) {
  std::printf("%s\n", step);
  std::fflush(stdout);
}

void on_begin(GtkWidget*, GdkDragContext* context, gpointer) {
  report("drag-begin");
  // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK. A
  // nonzero action means a drop target under the pointer accepts, and this can be reported more
  // than once.
  g_signal_connect(context, "action-changed", G_CALLBACK(+[](GdkDragContext*, GdkDragAction action, gpointer) {
                     if (action != 0) report("drag-accepted");
                   }),
                   nullptr);
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uri) {
  // The URI list must end with a null entry.
  const gchar* uris[] = {static_cast<const gchar*>(uri), nullptr};
  gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
  report("drag-data-sent");
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // gtk_init runs first so that it removes GTK's own options from argv, leaving just the URI.
  if (argc != 2) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag Source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  const auto actions = static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 1, actions);
  g_signal_connect(area, "drag-begin", G_CALLBACK(on_begin), nullptr);
  // argv[1] lives until main returns, so it can be passed as the handler's data.
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), argv[1]);
  g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { report("drag-end"); }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Returning FALSE lets other map-event handlers run too.
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     report("shown");
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
