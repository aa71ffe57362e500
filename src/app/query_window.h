// The window in which the merchant asks for products' monthly sales.
#pragma once

#include <gtkmm/fixed.h>
#include <gtkmm/window.h>

#include <functional>

#include "app/app_environment.h"

namespace jdsales {

class QueryWindow : public Gtk::Window {
 public:
  // `closed` runs when the user closes the window.
  QueryWindow(const AppEnvironment& env, std::function<void()> closed);

 private:
  bool on_delete_event(GdkEventAny* event) override;

  const AppEnvironment& env_;
  std::function<void()> closed_;
  Gtk::Fixed layout_;
};

}  // namespace jdsales
