// Saves what a window shows on screen as a PNG file (test artifacts).
#pragma once

#include <gtkmm/window.h>

#include <string>

namespace jdsales::test {

bool SaveWindowScreenshot(Gtk::Window& window, const std::string& pngPath);

}  // namespace jdsales::test
