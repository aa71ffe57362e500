// The start-up window: the embedded browser in which the merchant logs in to
// the store's back office, and the balloon that talks to the user. At its
// creation it seeds the browser's cookie jar from the last saved login and
// opens the back-office home page; the login capture takes it from there.
// When the back office cannot be loaded, the view shows a page of the
// program's own saying why in Chinese, with a 重试 button below it, and the
// window loads the back office again by itself when the desktop's network
// comes back and every 30 seconds while it is shown.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/fixed.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <functional>

#include "app/app_environment.h"
#include "login/load_failure.h"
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

  ~LoginWindow() override;

  WebBrowser& browser() { return web浏览器1_; }
  BalloonTip& balloon() { return 气球提示框1_; }
  Gtk::Button& retryButton() { return retryButton_; }
  // The failure the view's page tells of; kNotAFailure while it shows the
  // back office.
  LoadFailure shownFailure() const { return shownFailure_; }

  // Loads the back office home page again, as the 重试 button does, leaving
  // the failure page if one is shown.
  void Retry();

 private:
  void PlaceOnScreen();
  void OnCreated();
  // The saved login text and its recorded attributes; nothing when the files
  // are missing or not what the program writes.
  Text ReadSavedCookie() const;
  std::vector<CookieRecord> ReadSavedAttributes() const;
  bool on_delete_event(GdkEventAny* event) override;
  bool OnLoadFailed(const std::string& domain, int code);
  void ShowFailure(LoadFailure failure);
  static void OnNetworkChanged(void* monitor, int available, void* self);

  // LoginCaptureHost
  void HookRequest(JobHandle job) override;
  std::vector<CookieRecord> BrowserCookiesFor(const Text& url) override;
  ScreenPoint PointerPosition() override;
  void ShowBalloon(const Text& text, ScreenPoint at) override;
  void OpenQueryWindow() override;
  void HideLoginWindow() override;

  const AppEnvironment& env_;
  Actions actions_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Fixed layout_;
  Gtk::Box retryBar_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button retryButton_;
  int browserWidth_ = 0;
  int browserHeight_ = 0;
  LoadFailure shownFailure_ = LoadFailure::kNotAFailure;
  sigc::connection retryTimer_;
  unsigned long networkChangedId_ = 0;
  WebBrowser web浏览器1_;
  BalloonTip 气球提示框1_;
  LoginCapture capture_;
};

}  // namespace jdsales
