// A loopback stand-in for the advertising platform's estimate endpoint over
// HTTPS, scripted per SKU: a figure (gzip-encoded JSON, as the platform
// sends), a reply without one, an error status, or 401 for a login it no
// longer accepts. A request without the session cookie gets 401 too.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/https_server.h"

namespace jdsales::test {

class FakeEstimateServer {
 public:
  // `sessionPair` ("thor=...") must be in the Cookie header of every request.
  explicit FakeEstimateServer(std::string sessionPair);

  void SetFigure(const std::string& sku, std::int64_t figure) { replies_[sku] = {200, figure}; }
  void SetStatus(const std::string& sku, int status) { replies_[sku] = {status, -1}; }
  int Start() { return server_.Start(); }
  // "127.0.0.1:<port>", the form of the ad API host setting.
  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  // The SKUs asked for, in order.
  std::vector<std::string> Asked() const;

 private:
  struct Reply {
    int status = 200;
    std::int64_t figure = -1;  // -1: a 200 reply without data.totalUV
  };
  HttpsServer server_;
  std::string sessionPair_;
  std::map<std::string, Reply> replies_;
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
};

}  // namespace jdsales::test
