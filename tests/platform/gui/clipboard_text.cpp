/*
 * Takes the clipboard's UTF-8 from GTK and lets FromWidgetText turn it into GBK.
 */
#include "clipboard_text.h"

#include <gtkmm/clipboard.h>

#include "platform/gui/widget_text.h"

namespace jdsales {

Text ClipboardText() {
  auto clipboard = Gtk::Clipboard::get();
  if (!clipboard) return {};
  return FromWidgetText(clipboard->wait_for_text().raw());
}

}  // namespace jdsales
