/*
 * Fills a Settings value from build-time macros, deriving the login page URL from the home URL so
 * that the two agree.
 */
#include "platform/settings.h"

namespace jdsales {

Text MakeLoginPageUrl(std::string_view loginHost, std::string_view backOfficeHomeUrl) {
  Text url = "https://";
  url.append(loginHost);
  url.append("/login/index.action?ReturnUrl=");
  // Only these two characters are encoded, so ":/" becomes "%3A%2F"; the rest passes unchanged.
  url.append(ReplaceAll(ReplaceAll(backOfficeHomeUrl, ":", "%3A"), "/", "%2F"));
  return url;
}

Settings DefaultSettings() {
  Settings s;
  s.backOfficeHomeUrl = JDSALES_BACK_OFFICE_HOME_URL;
  s.loginPageUrl = MakeLoginPageUrl(JDSALES_LOGIN_HOST, s.backOfficeHomeUrl);
  s.cookieDomain = JDSALES_COOKIE_DOMAIN;
  s.productPageHost = JDSALES_PRODUCT_PAGE_HOST;
  s.adApiHost = JDSALES_AD_API_HOST;
  s.adSiteHost = JDSALES_AD_SITE_HOST;
  return s;
}

}  // namespace jdsales
