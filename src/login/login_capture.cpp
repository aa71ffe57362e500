#include "login/login_capture.h"

#include <utility>

#include "platform/files.h"

namespace jdsales {

LoginCapture::LoginCapture(LoginPages pages, std::string savedCookieFile, Text& savedCookie, LoginCaptureHost& host)
    : pages_(std::move(pages)), savedCookieFile_(std::move(savedCookieFile)), savedCookie_(savedCookie), host_(host) {}

void LoginCapture::OnLoadUrlBegin(const Text& url, JobHandle job) {
  // Exact comparisons: a home URL with a query or fragment is some other page.
  if (url == pages_.loginPageUrl || url == pages_.backOfficeHomeUrl) host_.HookRequest(job);
}

void LoginCapture::OnLoadUrlEnd(const Text& url, JobHandle /*job*/, std::string_view /*data*/) {
  if (url == pages_.loginPageUrl) {
    host_.ShowBalloon(kLoginHintBalloon, host_.PointerPosition());
  } else if (url == pages_.backOfficeHomeUrl) {
    Capture();
  }
}

void LoginCapture::Capture() {
  // Order matters: the cookies are saved before the query window exists, and
  // the file is written before any window changes.
  savedCookie_ = host_.BrowserCookieText();
  // A failed write is not reported: the login still works for this run.
  WriteFileAtomically(savedCookieFile_, savedCookie_);
  host_.ShowBalloon(kLoginDoneBalloon, host_.PointerPosition());
  host_.OpenQueryWindow();
  host_.HideLoginWindow();
}

}  // namespace jdsales
