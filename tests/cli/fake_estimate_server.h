// A loopback stand-in for the advertising platform's estimate endpoint over
// HTTPS, scripted per SKU: a figure (gzip-encoded JSON, as the platform
// sends), a reply without one, an error status, or 401 for a login it no
// longer accepts, each after its own delay. A request without the session
// cookie gets 401 too. Two of them: HTTP/1.1 (cpp-httplib) and HTTP/2
// (Node's http2 module).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jdsales::test {

enum class Protocol { kHttp1, kHttp2 };

class FakeEstimateServer {
 public:
  virtual ~FakeEstimateServer() = default;

  // `figure` -1: a 200 reply without data.totalUV. The reply waits until
  // `holdUntil` requests have been waiting for their replies at once (at most
  // five seconds), then `delayMs`: what reaches the server while it waits
  // then depends on no connection's set-up time.
  virtual void SetReply(const std::string& sku, int status, std::int64_t figure, int delayMs, int holdUntil) = 0;
  void SetFigure(const std::string& sku, std::int64_t figure, int delayMs = 0, int holdUntil = 0) {
    SetReply(sku, 200, figure, delayMs, holdUntil);
  }
  void SetStatus(const std::string& sku, int status, int delayMs = 0, int holdUntil = 0) {
    SetReply(sku, status, -1, delayMs, holdUntil);
  }

  // "127.0.0.1:<port>", the form of the ad API host setting.
  virtual std::string Host() const = 0;
  // The SKUs asked for, in the order the requests arrived.
  virtual std::vector<std::string> Asked() = 0;
  // The most requests that were waiting for their replies at once.
  virtual int MaxInFlight() = 0;
  // Client connections (TLS handshakes) so far.
  virtual int Connections() = 0;
};

// Started and listening. `sessionPair` ("thor=...") must be in the Cookie
// header of every request.
std::unique_ptr<FakeEstimateServer> StartFakeEstimateServer(Protocol protocol, const std::string& sessionPair);

}  // namespace jdsales::test
