// A balloon message: a small undecorated popup at a screen point that closes
// by itself after a few seconds. No icon.
#pragma once

#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/text.h"

namespace jdsales {

class BalloonTip {
 public:
  explicit BalloonTip(std::chrono::milliseconds showFor = std::chrono::seconds(4));
  ~BalloonTip();
  BalloonTip(const BalloonTip&) = delete;
  BalloonTip& operator=(const BalloonTip&) = delete;

  // Shows `text` (GBK) with its top left corner at (x, y) in screen pixels,
  // replacing a balloon that is still showing.
  void Show(const Text& text, int x, int y);
  bool visible() const;
  // The text of the balloon showing now (GBK); empty when none shows.
  Text text() const;

 private:
  void Close();

  std::chrono::milliseconds showFor_;
  std::unique_ptr<Gtk::Window> popup_;
  Gtk::Label* label_ = nullptr;
  sigc::connection closeTimer_;
};

}  // namespace jdsales
