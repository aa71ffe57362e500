/*
 * Turns what the user types as an alert threshold into a number, a request for the default, or an
 * explanation of what is wrong. The dialog fills its field from the current threshold, and each
 * button press or close arrives in Answer as a response code. On acceptance the text passes
 * through ReadTypedPercent, and the result goes to the save callback only when it carries no
 * problem.
 */
#include "app/alert_percent_dialog.h"

#include <gtkmm/box.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/window_layout.h"
#include "history/alert.h"

namespace jdsales {
namespace {

constexpr const char* kLayoutPath = "/org/jdsales/app/alert_percent_dialog.ui";

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// %g keeps six significant digits and drops trailing zeros, so 25.0 reads "25" and 12.5 stays
// "12.5".
std::string PercentText(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", percent);
  return text;
}

}  // namespace

TypedPercent ReadTypedPercent(const std::string& typed) {
  std::string text = Trimmed(typed);
  // "25%" and the full-width "25％" of a Chinese input method mean 25.
  for (const std::string_view sign : {"%", "％"}) {
    if (text.ends_with(sign)) {
      // The size is in bytes, one for "%" and three for the full-width sign in UTF-8. Trimming
      // again turns "25 %" into "25". Only one sign is taken off, so "25%%" leaves "25%" and is
      // refused as not a number.
      text = Trimmed(text.substr(0, text.size() - sign.size()));
      break;
    }
  }
  if (text.empty()) return {};
  char* end = nullptr;
  const double percent = std::strtod(text.c_str(), &end);
  const std::string range = "请填写" + PercentText(history::kMinAlertPercent) + "到" +
                            PercentText(history::kMaxAlertPercent) + "之间的数，或留空用默认阈值";
  // strtod stops at the first character it cannot use, so "12abc" is caught by the end pointer.
  // The finite check catches "nan", "inf" and overflows such as "1e999", which are parsed to their
  // end.
  if (end != text.c_str() + text.size() || !std::isfinite(percent))
    return {std::nullopt, "“" + typed + "”不是数字：" + range};
  // Both limits are themselves accepted.
  if (percent < history::kMinAlertPercent || percent > history::kMaxAlertPercent)
    return {std::nullopt, "阈值超出范围：" + range};
  return {percent, {}};
}

AlertPercentDialog::AlertPercentDialog(Gtk::Window& parent, const std::string& what, std::optional<double> current,
                                       std::function<void(std::optional<double>)> save)
    : AlertPercentDialog(parent, what, current, std::move(save), LoadLayout(kLayoutPath)) {}

// Taking the loaded layout as a parameter lets the reference members bind in the initialiser list,
// to widgets of the same builder that supplies the content box.
AlertPercentDialog::AlertPercentDialog(Gtk::Window& parent, const std::string& what, std::optional<double> current,
                                       std::function<void(std::optional<double>)> save,
                                       const Glib::RefPtr<Gtk::Builder>& layout)
    : Gtk::Dialog("设置提醒阈值 - jdsales", parent, true),
      entry_(LayoutWidget<Gtk::Entry>(layout, "阈值_输入")),
      problem_(LayoutWidget<Gtk::Label>(layout, "阈值_问题")),
      save_(std::move(save)) {
  get_content_area()->pack_start(LayoutWidget<Gtk::Box>(layout, "alert_percent_content"), true, true);
  LayoutWidget<Gtk::Label>(layout, "阈值_说明")
      .set_text_with_mnemonic(what + "的提醒阈值(_P)：月销比上一次变化超过它时提醒");
  if (current) entry_.set_text(PercentText(*current));
  add_button("取消(_C)", Gtk::RESPONSE_CANCEL);
  add_button("保存(_S)", Gtk::RESPONSE_OK);
  set_default_response(Gtk::RESPONSE_OK);
  problem_.hide();
  signal_response().connect([this](int response) { Answer(response); });
}

void AlertPercentDialog::Answer(int response) {
  // Closing the window or pressing Escape also gives a response other than OK, so it counts as
  // cancelling and save_ is not called.
  if (response != Gtk::RESPONSE_OK) {
    hide();
    return;
  }
  const TypedPercent typed = ReadTypedPercent(entry_.get_text().raw());
  if (!typed.problem.empty()) {
    problem_.set_text(typed.problem);
    problem_.show();
    entry_.grab_focus();
    return;
  }
  // The dialog is off screen before the callback runs. An empty percent is passed on too, as the
  // request for the default.
  hide();
  if (save_) save_(typed.percent);
}

}  // namespace jdsales
