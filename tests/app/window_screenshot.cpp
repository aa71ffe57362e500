#include "window_screenshot.h"

#include <gdk/gdk.h>

namespace jdsales::test {

bool SaveWindowScreenshot(Gtk::Window& window, const std::string& pngPath) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  if (!gdkWindow) return false;
  const int width = gdk_window_get_width(gdkWindow);
  const int height = gdk_window_get_height(gdkWindow);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, width, height);
  if (!pixbuf) return false;
  const bool saved = gdk_pixbuf_save(pixbuf, pngPath.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

}  // namespace jdsales::test
