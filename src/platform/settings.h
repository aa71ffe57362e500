// The store's service addresses. The compiled-in defaults are the real store;
// everything that talks to the store takes a Settings value, so tests can
// point the program at loopback servers.
#pragma once

#include "platform/text.h"

namespace jdsales {

struct Settings {
  Text backOfficeHomeUrl;  // https URL of the back-office home page, path "/"
  Text loginPageUrl;       // the merchant login page as the browser reports it
  Text cookieDomain;       // the store's parent domain with a leading dot
  Text productPageHost;    // host of product links ("item.jd.com")
  Text adApiHost;          // host (and optional :port) of the ad platform's API
  Text adSiteHost;         // host of the ad platform's web site
};

// The values compiled into the program.
Settings DefaultSettings();

// The login page URL the store redirects an unauthenticated visit of
// `backOfficeHomeUrl` to: https://<loginHost>/login/index.action?ReturnUrl=
// followed by the home URL with ":" as "%3A" and "/" as "%2F".
Text MakeLoginPageUrl(std::string_view loginHost, std::string_view backOfficeHomeUrl);

}  // namespace jdsales
