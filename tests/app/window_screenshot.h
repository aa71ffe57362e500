// Saves a picture of a window's contents as a PNG file (test artifacts), drawn
// from its widgets so that windows lying on top of it do not show.
#pragma once

#include <gtkmm/window.h>

#include <string>

namespace jdsales::test {

bool SaveWindowScreenshot(Gtk::Window& window, const std::string& pngPath);

}  // namespace jdsales::test
