// Key presses for window tests, delivered as the X server would deliver them
// to the window the user types in.
#pragma once

#include <gtkmm/widget.h>

namespace jdsales::test {

// Makes `target`'s toplevel the active window, then sends it a key press.
// Another test program on the same display may have taken the X focus; GTK
// then leaves a focused button unaware it holds the focus, and Tab from it
// re-focuses the button instead of moving on. Keys reach only the active
// window in real use, so the test activates it first.
void PressKey(Gtk::Widget& target, guint keyval, guint state = 0);

}  // namespace jdsales::test
