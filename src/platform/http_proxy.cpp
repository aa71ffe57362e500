/*
 * Decides from the environment's variables whether a request for a URL would leave through a
 * proxy. The URL is cut down to scheme and host, the scheme picks the variables to read, and the
 * host is then held against the exemption list. Nothing is cached, so each call sees the
 * environment as it is then.
 */
#include "platform/http_proxy.h"

#include <cstdlib>

#include "platform/text.h"

namespace jdsales {
namespace {

std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// A variable that is set but empty counts as unset, so the search goes on to the next name.
std::string_view FirstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string_view value = Variable(name);
    if (!value.empty()) return value;
  }
  return {};
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The scheme (lower case) and host of an absolute URL, without user, port or
// IPv6 brackets; empty parts when it is not one.
std::pair<std::string, std::string> SchemeAndHost(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return {};
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = url.substr(colon + 3);
  // The path goes first, so that an @ or a colon inside it is not taken for the end of a user name
  // or the start of a port.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    // "[::1]:8080" has its closing bracket at 4, so the three characters from 1 give "::1".
    rest = rest.substr(1, rest.find(']') == std::string_view::npos ? rest.size() - 1 : rest.find(']') - 1);
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  return {std::move(scheme), std::string(rest)};
}

bool Exempt(std::string_view host, std::string_view noProxy) {
  while (!noProxy.empty()) {
    const std::size_t comma = noProxy.find(',');
    std::string_view entry = Trim(noProxy.substr(0, comma));
    // The list moves on before the tests below, so that their continue cannot repeat an entry.
    noProxy = comma == std::string_view::npos ? std::string_view() : noProxy.substr(comma + 1);
    if (entry == "*") return true;
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (entry.empty() || entry.size() > host.size()) continue;
    if (!EqualsIgnoreCase(host.substr(host.size() - entry.size()), entry)) continue;
    // A suffix counts only at a label boundary: "example.com" exempts "api.example.com", where the
    // character before the suffix is a dot, but not "badexample.com", where it is a "d".
    if (entry.size() == host.size() || host[host.size() - entry.size() - 1] == '.') return true;
  }
  return false;
}

}  // namespace

bool EnvironmentNamesProxyFor(std::string_view url) {
  const auto [scheme, host] = SchemeAndHost(url);
  if (host.empty()) return false;
  // HTTP_PROXY is not read, since a CGI server sets that name from a request's Proxy header.
  std::string_view proxy = scheme == "https"  ? FirstSet({"https_proxy", "HTTPS_PROXY"})
                           : scheme == "http" ? Variable("http_proxy")
                                              : std::string_view();
  if (proxy.empty()) proxy = FirstSet({"all_proxy", "ALL_PROXY"});
  if (proxy.empty()) return false;
  return !Exempt(host, FirstSet({"no_proxy", "NO_PROXY"}));
}

}  // namespace jdsales
