/*
 * Serves the pages of a whole login walk-through from one HTTPS server, with the Host header
 * deciding which site a request to a shared path is meant for. A visitor without the login cookies
 * is sent from the home page to the login form, whose submit handler sets the cookies and
 * redirects back home. The promotion page is a side branch that tries to pull the view to another
 * host. The server keeps no session table: the cookies carried by the client are the login, and
 * the handlers leave behind nothing but atomic counters for a test to read.
 */
#include "fake_back_office.h"

#include "platform/settings.h"

namespace jdsales::test {
namespace {

// Matches the bare name or the name with ":443", so a request has to look as if it came for the
// default HTTPS port. A Host that names some other port gets the 404 of the calling handler.
bool HostIs(const httplib::Request& req, const std::string& host) {
  std::string value = req.get_header_value("Host");
  return value == host || value == host + ":443";
}

bool HasCookie(const httplib::Request& req, const std::string& pair) {
  // Both the header and the pair are framed by "; " and ";" so that a pair matches only as a
  // whole. "theme=blue; sid=x" becomes "; theme=blue; sid=x;", in which "sid=x" is found but
  // "sid=" or "id=x" is not.
  const std::string header = "; " + req.get_header_value("Cookie") + ";";
  return header.find("; " + pair + ";") != std::string::npos;
}

}  // namespace

std::string FakeBackOffice::HomeUrl() { return std::string("https://") + kHomeHost + "/"; }

std::string FakeBackOffice::LoginPageUrl() { return MakeLoginPageUrl(kLoginHost, HomeUrl()); }

std::string FakeBackOffice::PromoUrl() { return std::string("https://") + kPromoHost + "/promo"; }

FakeBackOffice::FakeBackOffice() {
  auto& s = server_.server();
  s.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
    if (!HostIs(req, kHomeHost)) {
      res.status = 404;
      return;
    }
    // Losing one of the three cookies, or cutting the token at its trailing "=" signs, counts as
    // not logged in.
    if (HasCookie(req, std::string("sid=") + kSession) && HasCookie(req, std::string("pin=") + kUser) &&
        HasCookie(req, std::string("tok=") + kToken)) {
      ++homeViews_;
      res.set_content(
          "<!doctype html><html><head><meta charset=utf-8><title>Back office</title></head>"
          "<body><h1>\xE5\x95\x86\xE5\xAE\xB6\xE5\x90\x8E\xE5\x8F\xB0</h1><p>Welcome, merchant01</p></body></html>",
          "text/html; charset=utf-8");
    } else {
      ++redirectsToLogin_;
      res.status = 302;
      res.set_header("Location", LoginPageUrl());
    }
  });
  s.Get("/promo", [](const httplib::Request& req, httplib::Response& res) {
    if (!HostIs(req, kPromoHost)) {
      res.status = 404;
      return;
    }
    // The embedded image and frame also land on the "/" handler, so a client that loads them
    // raises homeViews_ or redirectsToLogin_ as well. "/attachment?2" reaches the same route as
    // "/attachment" under a different URL, which makes two offers of the file.
    res.set_content(std::string("<!doctype html><html><head><meta charset=utf-8><title>Promo</title></head><body>"
                                "<script>document.cookie='evil=attacker-chosen; path=/';</script>"
                                "<img src='") +
                        HomeUrl() + "'><iframe src='" + HomeUrl() +
                        "'></iframe><iframe src='/attachment'></iframe><iframe src='/attachment?2'></iframe>"
                        "<a id=out href='https://" +
                        kElsewhereHost +
                        "/link'>elsewhere</a>"
                        // Unasked, the page sends the view elsewhere: straight away, then
                        // through a page of its own that redirects there.
                        "<script>setTimeout(function(){location.href='https://" +
                        kElsewhereHost +
                        "/script'},500);"
                        "setTimeout(function(){location.href='/away'},1500);</script></body></html>",
                    "text/html; charset=utf-8");
  });
  s.Get("/attachment", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Disposition", std::string("attachment; filename=") + kAttachmentName);
    res.set_content("[Desktop Entry]\nType=Application\nExec=touch /tmp/owned\n", "application/x-desktop");
  });
  for (const char* path : {"/link", "/script", "/redirected"}) {
    // One counter serves the clicked link, the script and the redirect's target, so it tells that
    // the view got out but not by which way. The Host is not checked.
    s.Get(path, [this](const httplib::Request&, httplib::Response& res) {
      ++elsewhereViews_;
      res.set_content("<!doctype html><title>Elsewhere</title>", "text/html");
    });
  }
  s.Get("/away", [this](const httplib::Request&, httplib::Response& res) {
    // Counted before the client decides whether to follow, so an attempt that was stopped still
    // shows here while elsewhereViews_ stays as it was.
    ++redirectsAway_;
    res.status = 302;
    res.set_header("Location", std::string("https://") + kElsewhereHost + "/redirected");
  });
  s.Get("/login/index.action", [](const httplib::Request& req, httplib::Response& res) {
    if (!HostIs(req, kLoginHost)) {
      res.status = 404;
      return;
    }
    res.set_content(
        "<!doctype html><html><head><meta charset=utf-8><title>Merchant login</title></head><body>"
        "<form id=login method=post action=/login/submit>"
        "<p><input name=user placeholder=user></p><p><input name=password type=password></p>"
        "<p><button type=submit>\xE7\x99\xBB\xE5\xBD\x95</button></p></form></body></html>",
        "text/html; charset=utf-8");
  });
  s.Post("/login/submit", [this](const httplib::Request& req, httplib::Response& res) {
    // A missing field reads as an empty string and fails like a wrong one: back to the login page,
    // with no cookie set and logins_ unchanged.
    if (!HostIs(req, kLoginHost) || req.get_param_value("user") != kUser ||
        req.get_param_value("password") != kPassword) {
      res.status = 302;
      res.set_header("Location", LoginPageUrl());
      return;
    }
    ++logins_;
    const std::string domain = std::string("; Domain=") + kCookieDomain + "; Path=/";
    // Session-only cookies (no expiry), one of them HttpOnly and Secure, as
    // the store sets its login.
    res.set_header("Set-Cookie", std::string("sid=") + kSession + domain + "; Secure; HttpOnly");
    // set_header adds a header rather than replacing one of the same name, so the reply carries
    // four Set-Cookie lines.
    res.set_header("Set-Cookie", std::string("pin=") + kUser + domain);
    // The one cookie with a lifetime, a day in seconds; the home page does not ask for it.
    res.set_header("Set-Cookie", "theme=blue" + domain + "; Max-Age=86400");
    res.set_header("Set-Cookie", std::string("tok=") + kToken + domain + "; Secure");
    res.status = 302;
    res.set_header("Location", HomeUrl());
  });
}

}  // namespace jdsales::test
