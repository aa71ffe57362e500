// Watches the login browser's requests: the merchant login page gets a hint
// balloon; the back-office home page (reached only when logged in) has its
// cookies captured as the program's saved login, written to the saved cookie
// file, and the query window opened in place of the login window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace jdsales {

using JobHandle = std::uint64_t;

struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

inline constexpr const char* kLoginHintBalloon =
    "\xC7\xEB\xCF\xC8\xD3\xC3\xC9\xCC\xBC\xD2\xD5\xCB\xBA\xC5\xB5\xC7\xC2\xBC";  // 请先用商家账号登录
inline constexpr const char* kLoginDoneBalloon =
    "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6\xA3\xAC\xC7\xEB\xD3\xE4\xBF\xEC\xB5\xC4\xB5\xF7\xD3\xC3\xB0\xC9\xA3\xA1";  // 登录成功，请愉快的调用吧！

// What the capture needs of the login window and its browser.
class LoginCaptureHost {
 public:
  virtual ~LoginCaptureHost() = default;
  // Asks the browser to report the end of this request (LoadUrlEnd).
  virtual void HookRequest(JobHandle job) = 0;
  // Every cookie the browser would send to its current page, "a=1; b=2".
  virtual Text BrowserCookieText() = 0;
  virtual ScreenPoint PointerPosition() = 0;
  // A balloon with `text` (GBK) at a screen point, with no icon.
  virtual void ShowBalloon(const Text& text, ScreenPoint at) = 0;
  // Opens the query window, or brings it back when it is already open.
  virtual void OpenQueryWindow() = 0;
  virtual void HideLoginWindow() = 0;
};

struct LoginPages {
  Text loginPageUrl;       // where the store sends a visit that is not logged in
  Text backOfficeHomeUrl;  // reached only with a valid login
};

class LoginCapture {
 public:
  // `savedCookie` is the program's saved login, replaced by each capture;
  // `savedCookieFile` the file it is kept in for the next start.
  LoginCapture(LoginPages pages, std::string savedCookieFile, Text& savedCookie, LoginCaptureHost& host);

  // Before each request (and again with the new URL after a redirect).
  void OnLoadUrlBegin(const Text& url, JobHandle job);
  // After a hooked request's whole response, with the URL it ended at.
  void OnLoadUrlEnd(const Text& url, JobHandle job, std::string_view data);

 private:
  void Capture();

  LoginPages pages_;
  std::string savedCookieFile_;
  Text& savedCookie_;
  LoginCaptureHost& host_;
};

}  // namespace jdsales
