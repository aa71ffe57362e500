// Opening a window at its usual place and size without reaching past the
// usable part of the screen (the monitor's work area, which leaves out
// panels and docks).
#pragma once

#include <gtkmm/window.h>

namespace jdsales {

struct WindowPlace {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Sets the window's default size and moves it to `wanted`, shrunk to the work
// area of the monitor under the wanted top-left corner and moved back inside
// it when it would cross the area's right or bottom edge. The window's
// content must be able to shrink (scroll) for a smaller size to hold.
void OpenWithinWorkArea(Gtk::Window& window, WindowPlace wanted);

}  // namespace jdsales
