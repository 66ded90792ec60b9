// drag_source X Y FILE...: small windows outside the program, one per FILE, stacked downwards from (X, Y) in steps
// of 100 pixels, from which each file can be dragged (text/uri-list) as from a file manager. Prints "ready" on
// standard output once every window is on screen, and runs until it is killed.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

int unmapped = 0;

void drag_data_get_cb(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uri) {
  gchar* uris[] = {static_cast<gchar*>(uri), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

gboolean mapped_cb(GtkWidget*, GdkEvent*, gpointer) {
  if (--unmapped == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
  return FALSE;
}

void open_source(const char* path, int x, int y) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_POPUP);
  g_signal_connect(win, "map-event", G_CALLBACK(mapped_cb), nullptr);
  gtk_window_move(GTK_WINDOW(win), x, y);
  gtk_window_set_default_size(GTK_WINDOW(win), 160, 80);
  GtkWidget* box = gtk_event_box_new();
  gchar* name = g_path_get_basename(path);
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new(name));
  g_free(name);
  gtk_container_add(GTK_CONTAINER(win), box);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(drag_data_get_cb), g_filename_to_uri(path, nullptr, nullptr));
  gtk_widget_show_all(win);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: drag_source X Y FILE...\n");
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  unmapped = argc - 3;
  for (int i = 3; i < argc; ++i) open_source(argv[i], x, y + 100 * (i - 3));
  gtk_main();
  return 0;
}
