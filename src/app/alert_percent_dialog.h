// Asks for the selected products' own alert threshold in percent; an empty
// field gives them back the default. A value outside the thresholds taken is
// refused in the dialog, which stays open with what was typed. Layout in
// alert_percent_dialog.ui.
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>

namespace jdsales {

// The threshold typed: none for an empty field (the default), or why the
// text is not a threshold (`problem` set).
struct TypedPercent {
  std::optional<double> percent;
  std::string problem;
};
TypedPercent ReadTypedPercent(const std::string& text);

class AlertPercentDialog : public Gtk::Dialog {
 public:
  // `what` names the products ("商品 100012243776", "所选的3个商品");
  // `current` fills the field. `save` gets the threshold once accepted.
  AlertPercentDialog(Gtk::Window& parent, const std::string& what, std::optional<double> current,
                     std::function<void(std::optional<double>)> save);

  Gtk::Entry& entry() { return entry_; }
  Gtk::Label& problem() { return problem_; }

 private:
  AlertPercentDialog(Gtk::Window& parent, const std::string& what, std::optional<double> current,
                     std::function<void(std::optional<double>)> save, const Glib::RefPtr<Gtk::Builder>& layout);
  void Answer(int response);

  Gtk::Entry& entry_;
  Gtk::Label& problem_;
  std::function<void(std::optional<double>)> save_;
};

}  // namespace jdsales
