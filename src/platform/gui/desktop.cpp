/*
 * Wraps GDK, GTK and GIO calls in free functions that keep no state of their own; without a
 * display, the position and work area queries return zeros. WorkAreaAt and FitInto pair up: the
 * zero-sized rectangle from a failed lookup makes FitInto leave the wanted rectangle alone.
 */
#include "platform/gui/desktop.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gdkmm/seat.h>
#include <gio/gio.h>
#include <gtkmm/clipboard.h>

#include <algorithm>

namespace jdsales {

PointerLocation PointerScreenPosition() {
  PointerLocation location;
  auto display = Gdk::Display::get_default();
  if (!display) return location;
  auto seat = display->get_default_seat();
  if (!seat) return location;
  auto pointer = seat->get_pointer();
  if (!pointer) return location;
  Glib::RefPtr<Gdk::Screen> screen;
  pointer->get_position(screen, location.x, location.y);
  return location;
}

void SetClipboardText(const Text& text) {
  auto clipboard = Gtk::Clipboard::get();
  if (!clipboard) return;
  clipboard->set_text(GbkToUtf8(text));
  // Lets a clipboard manager keep the text after the program ends.
  clipboard->store();
}

bool OpenInDefaultBrowser(const std::string& url) {
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  // GLib sets the error only on failure, and the caller must free it.
  if (error) g_error_free(error);
  return opened;
}

ScreenRect WorkAreaAt(int x, int y) {
  auto display = Gdk::Display::get_default();
  if (!display) return {};
  auto monitor = display->get_monitor_at_point(x, y);
  if (!monitor) return {};
  Gdk::Rectangle area;
  monitor->get_workarea(area);
  return {area.get_x(), area.get_y(), area.get_width(), area.get_height()};
}

ScreenRect FitInto(ScreenRect wanted, const ScreenRect& workArea) {
  if (workArea.width <= 0 || workArea.height <= 0) return wanted;
  wanted.width = std::min(wanted.width, workArea.width);
  wanted.height = std::min(wanted.height, workArea.height);
  // Needs the shrunken width: it keeps the upper bound from falling below the lower one, which
  // std::clamp requires. With a work area from 0 to 1000, a 300 wide rectangle at 900 moves to
  // 700.
  wanted.x = std::clamp(wanted.x, workArea.x, workArea.x + workArea.width - wanted.width);
  wanted.y = std::clamp(wanted.y, workArea.y, workArea.y + workArea.height - wanted.height);
  return wanted;
}

}  // namespace jdsales
