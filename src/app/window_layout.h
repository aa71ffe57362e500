// The windows' layouts: GtkBuilder files compiled into this library, their
// widgets looked up by id, and where a window opens on the screen.
#pragma once

#include <gtkmm/builder.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/gui/desktop.h"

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

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// How large a window opens where nothing is remembered: a share of the work
// area, never smaller than `least` (the size its controls were laid out
// for) nor larger than `most` (beyond it rows and lines grow too long to
// read).
struct OpeningSize {
  double widthShare = 0;
  double heightShare = 0;
  WindowSize least;
  WindowSize most;
};

// Where a window opens on `workArea`: at the `remembered` size when there is
// one, else at `rule`'s; centred, and shrunk to fit the work area. Without
// a work area (no display) the size alone counts, at (0, 0).
ScreenRect OpeningPlace(const ScreenRect& workArea, const OpeningSize& rule, std::optional<WindowSize> remembered);

}  // namespace jdsales
