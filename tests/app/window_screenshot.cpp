#include "window_screenshot.h"

#include <cairo.h>
#include <gtk/gtk.h>

namespace jdsales::test {
namespace {

// gtk_widget_draw leaves a tree view's column headers out: they live in a
// window of their own that an offscreen draw skips. They are drawn again
// here, each where it stands on screen, clipped to its tree view.
void DrawColumnHeaders(GtkWidget* toplevel, GtkWidget* widget, cairo_t* cr) {
  if (GTK_IS_TREE_VIEW(widget) && gtk_widget_is_drawable(widget) &&
      gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(widget))) {
    int treeX = 0, treeY = 0;
    gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &treeX, &treeY);
    GList* columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(widget));
    for (GList* item = columns; item; item = item->next) {
      GtkWidget* button = gtk_tree_view_column_get_button(GTK_TREE_VIEW_COLUMN(item->data));
      if (!button || !gtk_widget_is_drawable(button)) continue;
      int x = 0, y = 0;
      if (!gtk_widget_translate_coordinates(button, toplevel, 0, 0, &x, &y)) continue;
      cairo_save(cr);
      cairo_rectangle(cr, treeX, treeY, gtk_widget_get_allocated_width(widget),
                      gtk_widget_get_allocated_height(widget));
      cairo_clip(cr);
      cairo_translate(cr, x, y);
      gtk_widget_draw(button, cr);
      cairo_restore(cr);
    }
    g_list_free(columns);
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child; child = child->next) DrawColumnHeaders(toplevel, GTK_WIDGET(child->data), cr);
    g_list_free(children);
  }
}

}  // namespace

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
  DrawColumnHeaders(widget, widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const bool saved = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                     cairo_surface_write_to_png(surface, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return saved;
}

}  // namespace jdsales::test
