// The way out the desktop's proxy settings give for the estimate requests:
// the same GIO proxy resolver the login browser follows, asked off the main
// loop, its last answer kept for each request to read as it starts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/http_proxy.h"

typedef struct _GProxyResolver GProxyResolver;

namespace jdsales {

// The first of a resolver's answers ("direct://", "http://host:port",
// "socks5://host:port", ...) that libcurl can use; nothing usable: direct.
HttpProxy ProxyFromResolverAnswer(const std::vector<std::string>& uris);

class DesktopProxy {
 public:
  // Looks up `url` at once with `resolver` (nullptr: the desktop's default).
  // A desktop without proxy settings (GIO's stand-in resolver) leaves the
  // choice to the environment's variables.
  explicit DesktopProxy(std::string url, GProxyResolver* resolver = nullptr);
  ~DesktopProxy();
  DesktopProxy(const DesktopProxy&) = delete;
  DesktopProxy& operator=(const DesktopProxy&) = delete;

  // The last answer; the environment's until the first one came. Starts
  // another lookup, so a change of the settings counts from a later request.
  HttpProxy Current();
  // Whether an answer has come.
  bool answered() const;

 private:
  struct State;
  void Lookup();
  std::shared_ptr<State> state_;
};

}  // namespace jdsales
