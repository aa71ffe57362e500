// Watches the login browser's page loads: the merchant login page gets a hint
// balloon; a main-frame load of the back-office home page (reached only when
// logged in) has the cookies the browser sends there captured as the
// program's saved login, written to the saved login files, and the query
// window opened in place of the login window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "login/cookie_jar.h"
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
// 登录成功，但登录信息未能保存，下次启动需重新登录
inline constexpr const char* kLoginNotSavedBalloon =
    "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6\xA3\xAC\xB5\xAB\xB5\xC7\xC2\xBC\xD0\xC5\xCF\xA2\xCE\xB4\xC4\xDC\xB1\xA3\xB4\xE6"
    "\xA3\xAC\xCF\xC2\xB4\xCE\xC6\xF4\xB6\xAF\xD0\xE8\xD6\xD8\xD0\xC2\xB5\xC7\xC2\xBC";

// What the capture needs of the login window and its browser.
class LoginCaptureHost {
 public:
  virtual ~LoginCaptureHost() = default;
  // Asks the browser to report the end of this request (LoadUrlEnd).
  virtual void HookRequest(JobHandle job) = 0;
  // Every cookie the browser would send to `url`, with its attributes.
  virtual std::vector<CookieRecord> BrowserCookiesFor(const Text& url) = 0;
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
  Text cookieDomain;       // only cookies of this domain are the store's login
};

// Where a capture is kept for the next start; both empty when there is no
// usable data folder (nothing is then saved, and the user is told).
struct SavedLoginFiles {
  std::string cookieText;  // cookie_shop.ini: "a=1; b=2"
  std::string attributes;  // the cookies' attributes (cookie_jar.h)
};

// How the page that ended was loaded.
enum class LoadKind {
  kMainFrame,  // the document of the view's main frame, with a received reply
  kOther,      // a sub-resource or the document of a frame inside the page
};

class LoginCapture {
 public:
  // `savedCookie` is the program's saved login, replaced by each capture.
  LoginCapture(LoginPages pages, SavedLoginFiles files, Text& savedCookie, LoginCaptureHost& host);

  // Before each request (and again with the new URL after a redirect).
  void OnLoadUrlBegin(const Text& url, JobHandle job);
  // After a hooked request's whole reply, with the URL it ended at. Only a
  // main-frame load counts: a page cannot fake the login's end by embedding
  // the home URL as an image or a frame.
  void OnLoadUrlEnd(const Text& url, JobHandle job, std::string_view data, LoadKind kind);

 private:
  void Capture();
  // Writes both files; false when either fails or there is nowhere to write.
  bool Save(const Text& cookieText, const std::vector<CookieRecord>& cookies) const;

  LoginPages pages_;
  SavedLoginFiles files_;
  Text& savedCookie_;
  LoginCaptureHost& host_;
};

}  // namespace jdsales
