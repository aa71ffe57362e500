#include "platform/gui/desktop.h"

#include <gdkmm/display.h>
#include <gdkmm/seat.h>
#include <glib.h>
#include <gtkmm/clipboard.h>

#include "platform/files.h"
#include "platform/gui/widget_text.h"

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

Text ClipboardText() {
  auto clipboard = Gtk::Clipboard::get();
  if (!clipboard) return {};
  // GTK hands text over with LF line ends; the program works in CR LF.
  return FromWidgetText(clipboard->wait_for_text().raw());
}

std::string UserDataFolder() {
  std::string folder = std::string(g_get_user_data_dir()) + "/jdsales/";
  return MakePrivateFolder(folder) ? folder : std::string();
}

}  // namespace jdsales
