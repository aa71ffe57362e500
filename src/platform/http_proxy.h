// Which way a request leaves the machine: straight to the server, through the
// proxy the environment names (https_proxy, all_proxy, no_proxy, as libcurl
// reads them), or through one proxy the caller names.
#pragma once

#include <string>
#include <string_view>

namespace jdsales {

struct HttpProxy {
  enum class Way { kDirect, kEnvironment, kNamed };
  Way way = Way::kDirect;
  // kNamed: "host:port" (an HTTP proxy) or "scheme://host:port" with scheme
  // http, https, socks4, socks4a, socks5 or socks5h.
  std::string address;

  static HttpProxy Direct() { return {}; }
  static HttpProxy FromEnvironment() { return {Way::kEnvironment, {}}; }
  static HttpProxy Named(std::string address) { return {Way::kNamed, std::move(address)}; }

  bool operator==(const HttpProxy&) const = default;
};

// Whether the environment's variables send a request for `url` through a
// proxy: the scheme's variable (https_proxy or HTTPS_PROXY; http_proxy only in
// lower case) or all_proxy / ALL_PROXY, unless no_proxy / NO_PROXY is "*" or
// names the host or a domain above it.
bool EnvironmentNamesProxyFor(std::string_view url);

}  // namespace jdsales
