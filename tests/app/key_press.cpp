/*
 * Builds GDK events by hand and delivers them synchronously with gtk_widget_event, so handlers
 * have run when PressKey returns. An inactive toplevel gets a focus-in first, then the target gets
 * the key press.
 */
#include "key_press.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

namespace jdsales::test {
namespace {

GdkDevice* Keyboard() { return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())); }

void Activate(GtkWidget* toplevel) {
  GdkEvent* focusIn = gdk_event_new(GDK_FOCUS_CHANGE);
  focusIn->focus_change.in = TRUE;
  // gdk_event_free drops a reference on the window, so the event must own one. The toplevel must
  // already be realized to have a window.
  focusIn->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
  focusIn->focus_change.send_event = TRUE;
  gdk_event_set_device(focusIn, Keyboard());
  gtk_widget_event(toplevel, focusIn);
  gdk_event_free(focusIn);
}

}  // namespace

void PressKey(Gtk::Widget& target, guint keyval, guint state) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(target.gobj());
  if (GTK_IS_WINDOW(toplevel) && !gtk_window_is_active(GTK_WINDOW(toplevel))) Activate(toplevel);

  // GTK looks its key bindings (Tab, Shift+Tab) up by the hardware code, so
  // the code comes from the display's keymap.
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count);
  GdkEvent* press = gdk_event_new(GDK_KEY_PRESS);
  press->key.keyval = keyval;
  press->key.state = state;
  // With no matching key, the hardware code stays 0. The entry's shift level is not used, so any
  // modifier must come in through state.
  if (count > 0) {
    press->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    press->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  press->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(target.gobj())));
  press->key.send_event = TRUE;
  gdk_event_set_device(press, Keyboard());
  // This emits on target alone, without climbing to its parents.
  gtk_widget_event(target.gobj(), press);
  gdk_event_free(press);
}

}  // namespace jdsales::test
