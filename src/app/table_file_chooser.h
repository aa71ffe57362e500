// Asking where to save an exported table, as .xlsx or .csv.
#pragma once

#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

namespace jdsales {

// Shows the desktop's save dialog over `parent` without a nested main loop
// (requests keep completing meanwhile) and hands `chosen` the path once the
// user accepts; a name typed without an ending gets the chosen filter's. The
// caller keeps the returned chooser alive while it is shown.
Glib::RefPtr<Gtk::FileChooserNative> ChooseTableFile(Gtk::Window& parent, const std::string& title,
                                                     const std::string& suggestedName,
                                                     std::function<void(const std::string& path)> chosen);

}  // namespace jdsales
