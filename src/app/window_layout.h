// The windows' layouts: GtkBuilder files compiled into this library, and
// their widgets looked up by id.
#pragma once

#include <gtkmm/builder.h>

#include <stdexcept>
#include <string>

namespace jdsales {

// The layout at `resourcePath` in this library's own bundle (for example
// "/org/jdsales/app/query_window.ui").
Glib::RefPtr<Gtk::Builder> LoadLayout(const char* resourcePath);

// A widget of the layout by its id; a missing or mistyped id is a fault of
// the build, reported at once rather than as a crash later.
template <typename T>
T& LayoutWidget(const Glib::RefPtr<Gtk::Builder>& layout, const char* id) {
  T* widget = nullptr;
  layout->get_widget(id, widget);
  if (!widget) throw std::logic_error(std::string("the window layout has no widget ") + id + " of the expected kind");
  return *widget;
}

}  // namespace jdsales
