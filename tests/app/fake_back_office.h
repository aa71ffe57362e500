// A loopback stand-in for the store's merchant back office over HTTPS with the
// test certificate. "/" on the back-office host shows the home page only with
// a valid session cookie and otherwise redirects to the login page; the login
// form sets the session cookies (HttpOnly and session-only among them) for the
// whole test domain and goes back to "/". The promotion host serves a hostile
// page: it sets its own cookie, embeds the home page as an image and a frame,
// offers a file as an attachment, links to a host outside the store and by
// script sends the view there, directly and through a redirect.
#pragma once

#include <atomic>
#include <string>

#include "support/https_server.h"

namespace jdsales::test {

class FakeBackOffice {
 public:
  static constexpr const char* kHomeHost = "shop.example.test";
  static constexpr const char* kLoginHost = "passport.shop.example.test";
  static constexpr const char* kCookieDomain = ".example.test";
  static constexpr const char* kUser = "merchant01";
  static constexpr const char* kPassword = "s3cret";
  static constexpr const char* kSession = "sid-7f3a9";
  // A value with "=" in it, as base64 values end.
  static constexpr const char* kToken = "YWJj==";
  // Another host of the same domain, whose page tries to pass for the login's
  // end; and a host outside the store.
  static constexpr const char* kPromoHost = "promo.example.test";
  static constexpr const char* kElsewhereHost = "elsewhere.test";
  static constexpr const char* kAttachmentName = "dropped-by-site.desktop";

  FakeBackOffice();
  int Start() { return server_.Start(); }
  int port() const { return server_.port(); }

  static std::string HomeUrl();
  static std::string LoginPageUrl();
  static std::string PromoUrl();

  // Form submissions that logged in.
  int logins() const { return logins_; }
  // Home page views with a valid session / redirected to the login page.
  int homeViews() const { return homeViews_; }
  int redirectsToLogin() const { return redirectsToLogin_; }
  // Requests for the pages outside the store (any host).
  int elsewhereViews() const { return elsewhereViews_; }
  // Requests for the hostile page's own redirect out of the store.
  int redirectsAway() const { return redirectsAway_; }

 private:
  HttpsServer server_;
  std::atomic<int> logins_{0};
  std::atomic<int> homeViews_{0};
  std::atomic<int> redirectsToLogin_{0};
  std::atomic<int> elsewhereViews_{0};
  std::atomic<int> redirectsAway_{0};
};

}  // namespace jdsales::test
