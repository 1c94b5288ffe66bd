/*
 * Moves a task to the heap and runs it once from the GLib main loop; the destroy callback frees it
 * when the source is removed.
 */
#include "app/window/main_thread.h"

#include <glib.h>

namespace movri {

void run_on_main_thread(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace movri
