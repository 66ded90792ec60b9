#pragma once
// Runs a benchmark window's main loop, ended by the page (gtk_main_quit) or, if it never reports, after `limit`.

#include <gtk/gtk.h>

#include "ui-webkit/host.hpp"

namespace bench {

inline void run_window(ui::webkit::Window& win, guint limit_seconds) {
  const guint guard = g_timeout_add_seconds(
      limit_seconds,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  win.run();
  // The watchdog may have fired and removed itself already.
  if (GSource* source = g_main_context_find_source_by_id(nullptr, guard)) g_source_destroy(source);
}

}  // namespace bench
