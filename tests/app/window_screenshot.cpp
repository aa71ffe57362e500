#include "window_screenshot.h"

#include <cairo.h>
#include <gtk/gtk.h>

namespace jdsales::test {

// The window's widgets are drawn into an image of their own instead of being
// read back from the screen: on a display shared by several test programs
// (ctest -j under one Xvfb) another window may lie on top, and reading the
// screen would keep that window's pixels instead of this one's.
bool SaveWindowScreenshot(Gtk::Window& window, const std::string& pngPath) {
  GtkWidget* widget = GTK_WIDGET(window.gobj());
  if (!gtk_widget_get_realized(widget)) return false;
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  if (width <= 0 || height <= 0) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const bool saved = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                     cairo_surface_write_to_png(surface, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return saved;
}

}  // namespace jdsales::test
