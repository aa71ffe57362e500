// The start-up window: the embedded browser in which the merchant logs in to
// the store's back office, and the balloon that talks to the user. At its
// creation it seeds the browser's cookie jar from the last saved login and
// opens the back-office home page; the login capture takes it from there.
#pragma once

#include <gtkmm/fixed.h>
#include <gtkmm/window.h>

#include <functional>

#include "app/app_environment.h"
#include "login/login_capture.h"
#include "platform/gui/balloon_tip.h"
#include "platform/gui/web_browser.h"

namespace jdsales {

// What a seller recognises in the window list.
inline constexpr const char* kLoginWindowTitle = "京东商家登录 - jdsales";

class LoginWindow : public Gtk::Window, private LoginCaptureHost {
 public:
  struct Actions {
    std::function<void()> openQueryWindow;
    // The user asked to close the window.
    std::function<void()> closeRequested;
  };

  // Opens the window; `savedCookie` is the program's saved login.
  LoginWindow(const AppEnvironment& env, Text& savedCookie, Actions actions);

  WebBrowser& browser() { return web浏览器1_; }
  BalloonTip& balloon() { return 气球提示框1_; }

 private:
  void PlaceOnScreen();
  void OnCreated();
  // The saved login text and its recorded attributes; nothing when the files
  // are missing or not what the program writes.
  Text ReadSavedCookie() const;
  std::vector<CookieRecord> ReadSavedAttributes() const;
  bool on_delete_event(GdkEventAny* event) override;

  // LoginCaptureHost
  void HookRequest(JobHandle job) override;
  std::vector<CookieRecord> BrowserCookiesFor(const Text& url) override;
  ScreenPoint PointerPosition() override;
  void ShowBalloon(const Text& text, ScreenPoint at) override;
  void OpenQueryWindow() override;
  void HideLoginWindow() override;

  const AppEnvironment& env_;
  Actions actions_;
  Gtk::Fixed layout_;
  WebBrowser web浏览器1_;
  BalloonTip 气球提示框1_;
  LoginCapture capture_;
};

}  // namespace jdsales
