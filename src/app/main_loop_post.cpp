/*
 * Queues a heap copy of the task as a one-shot GLib idle source, whose destroy notify frees it
 * after the run.
 */
#include "app/main_loop_post.h"

#include <glib.h>

namespace jdsales {

void PostToMainLoop(std::function<void()> task) {
  using Task = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

}  // namespace jdsales
