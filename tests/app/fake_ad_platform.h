// A loopback stand-in for the advertising platform's audience-estimate
// endpoint over HTTPS: a gzip-encoded UTF-8 JSON reply per SKU, with the
// figure at data.totalUV, for requests that carry the back office's session
// cookie; 401 (an expired login) for the SKUs told to refuse, and for any
// request without the session.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "support/https_server.h"

namespace jdsales::test {

class FakeAdPlatform {
 public:
  // `sessionPair` ("sid=...") must be in the Cookie header of every request.
  explicit FakeAdPlatform(std::string sessionPair);

  void SetFigure(const std::string& sku, std::int64_t totalUV) { figures_[sku] = totalUV; }
  void RefuseAsExpired(const std::string& sku) { expired_.insert(sku); }
  int Start() { return server_.Start(); }
  // "127.0.0.1:<port>", the form of the ad API host setting.
  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  int requests() const { return requests_; }

 private:
  HttpsServer server_;
  std::string sessionPair_;
  std::map<std::string, std::int64_t> figures_;
  std::set<std::string> expired_;
  std::atomic<int> requests_{0};
};

}  // namespace jdsales::test
