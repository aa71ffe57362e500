/*
 * Shows one reusable popup whose window is built on the first Show and afterwards only hidden,
 * moved and relabelled. A single timeout, restarted by each Show, hides it again.
 */
#include "platform/gui/balloon_tip.h"

#include <glibmm/main.h>
#include <gtkmm/frame.h>

namespace jdsales {

BalloonTip::BalloonTip(std::chrono::milliseconds showFor) : showFor_(showFor) {}

// The timeout's callback holds `this`, so it must not outlive the object.
BalloonTip::~BalloonTip() { closeTimer_.disconnect(); }

void BalloonTip::Show(const Text& text, int x, int y) {
  if (!popup_) {
    popup_ = std::make_unique<Gtk::Window>(Gtk::WINDOW_POPUP);
    popup_->set_type_hint(Gdk::WINDOW_TYPE_HINT_TOOLTIP);
    auto* frame = Gtk::manage(new Gtk::Frame());
    label_ = Gtk::manage(new Gtk::Label());
    label_->set_margin_top(8);
    label_->set_margin_bottom(8);
    label_->set_margin_start(12);
    label_->set_margin_end(12);
    frame->add(*label_);
    popup_->add(*frame);
  }
  label_->set_text(GbkToUtf8(text));
  // Lets the window shrink again when a shorter text follows a longer one.
  popup_->resize(1, 1);
  popup_->move(x, y);
  popup_->show_all();
  // Otherwise, with 4 seconds set, a balloon replaced after 3 would vanish 1 second later.
  closeTimer_.disconnect();
  closeTimer_ = Glib::signal_timeout().connect(
      [this] {
        Close();
        return false;
      },
      static_cast<unsigned>(showFor_.count()));
}

void BalloonTip::Close() {
  if (popup_) popup_->hide();
}

bool BalloonTip::visible() const { return popup_ && popup_->get_visible(); }

Text BalloonTip::text() const { return visible() ? Utf8ToGbk(label_->get_text().raw()) : Text(); }

}  // namespace jdsales
