/*
 * Takes URLs apart as text, without changing or copying them. IsStorePageUrl narrows the URL from
 * scheme to authority to host and refuses at the first part that does not fit. HostOfUrl only cuts
 * out the host, whatever the scheme.
 */
#include "login/navigation_rule.h"

#include "login/cookie_jar.h"
#include "platform/text.h"

namespace jdsales {

bool IsStorePageUrl(std::string_view url, std::string_view cookieDomain, std::string_view loginHost) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size() || !EqualsIgnoreCase(url.substr(0, kScheme.size()), kScheme)) return false;
  std::string_view authority = url.substr(kScheme.size());
  // Browsers read a backslash in an https URL as "/", so the host has to end there too.
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    // "shop.example.test:443" goes on without its port; an empty or non-numeric port is refused.
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
    host = host.substr(0, colon);
  }
  if (host.empty() || host.find_first_of(" \t\r\n[]%") != std::string_view::npos || host.ends_with('.')) return false;
  if (!loginHost.empty() && EqualsIgnoreCase(host, loginHost)) return true;
  // A leading dot marks a cookie domain, not a host.
  return !host.starts_with('.') && IsInCookieDomain(host, cookieDomain);
}

}  // namespace jdsales

namespace jdsales {

std::string_view HostOfUrl(std::string_view url) {
  const std::size_t start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view authority = url.substr(start + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return {};
  return authority.substr(0, authority.find(':'));
}

}  // namespace jdsales
