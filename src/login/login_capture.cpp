#include "login/login_capture.h"

#include <utility>

#include "login/secret.h"
#include "platform/files.h"

namespace jdsales {
namespace {

// A name or value that would change the meaning of the "a=1; b=2" text, or
// of a jar line, cannot be saved faithfully.
bool FitsCookieText(const CookieRecord& c) {
  return !c.name.empty() && c.name.find_first_of("=;\t\r\n ") == Text::npos &&
         c.value.find_first_of(";\t\r\n") == Text::npos;
}

}  // namespace

LoginCapture::LoginCapture(LoginPages pages, SavedLoginFiles files, Text& savedCookie, LoginCaptureHost& host)
    : pages_(std::move(pages)), files_(std::move(files)), savedCookie_(savedCookie), host_(host) {}

void LoginCapture::OnLoadUrlBegin(const Text& url, JobHandle job) {
  // Exact comparisons: a home URL with a query or fragment is some other page.
  if (url == pages_.loginPageUrl || url == pages_.backOfficeHomeUrl) host_.HookRequest(job);
}

void LoginCapture::OnLoadUrlEnd(const Text& url, JobHandle /*job*/, std::string_view /*data*/, LoadKind kind) {
  if (kind != LoadKind::kMainFrame) return;
  if (url == pages_.loginPageUrl) {
    host_.ShowBalloon(kLoginHintBalloon, host_.PointerPosition());
  } else if (url == pages_.backOfficeHomeUrl) {
    Capture();
  }
}

void LoginCapture::Capture() {
  // The cookies the browser sends to the home page, not those of whatever
  // page happens to be shown, and only the store's own.
  std::vector<CookieRecord> cookies = host_.BrowserCookiesFor(pages_.backOfficeHomeUrl);
  std::vector<CookieRecord> kept;
  Text text;
  for (CookieRecord& c : cookies) {
    if (IsInCookieDomain(c.domain, pages_.cookieDomain) && FitsCookieText(c)) {
      if (!text.empty()) text += "; ";
      text += c.name + '=' + c.value;
      kept.push_back(std::move(c));
    }
    WipeSecret(c.value);
  }
  // Order matters: the cookies are saved before the query window exists, and
  // the files are written before any window changes. A capture with nothing
  // in it never replaces a login that has something.
  bool saved = true;
  if (!kept.empty() || savedCookie_.empty()) {
    WipeSecret(savedCookie_);
    savedCookie_ = text;
    saved = Save(savedCookie_, kept);
  }
  WipeSecret(text);
  for (CookieRecord& c : kept) WipeSecret(c.value);
  host_.ShowBalloon(saved ? kLoginDoneBalloon : kLoginNotSavedBalloon, host_.PointerPosition());
  host_.OpenQueryWindow();
  host_.HideLoginWindow();
}

bool LoginCapture::Save(const Text& cookieText, const std::vector<CookieRecord>& cookies) const {
  if (files_.cookieText.empty() || files_.attributes.empty()) return false;
  // Attributes first: a pair found without them is still written Secure, so
  // a failure between the two writes weakens nothing.
  return WriteFileAtomically(files_.attributes, MakeCookieAttributesText(cookies)) &&
         WriteFileAtomically(files_.cookieText, cookieText);
}

}  // namespace jdsales
