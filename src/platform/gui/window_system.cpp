/*
 * Starts GTK, then gtkmm, and drains the default main context on request.
 */
#include "platform/gui/window_system.h"

#include <gtk/gtk.h>
#include <gtkmm/main.h>

namespace jdsales {

bool InitWindowSystem() {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  Gtk::Main::init_gtkmm_internals();
  return true;
}

void ProcessPendingEvents() {
  // FALSE makes the call return instead of blocking when nothing is ready.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace jdsales
