// The HTTP request object: one synchronous HTTP(S) request over libcurl, with
// the operations and effects of the WinHTTP request object the program was
// designed around.
//
// - The reply body is kept exactly as received: no content decoding, so a
//   gzip body stays gzip (transfer chunking is undone, as any client does).
// - Redirects are followed (at most 10, never from https down to http) unless
//   option 6 is set to false.
// - Server certificates are always validated against the system's CA store
//   (plus the CA file of TrustExtraCaFile, when one was given).
// - Requests speak HTTP/1.1 so header names reach the caller as the server
//   wrote them.
// - A failing call returns false (or an empty result) and changes nothing
//   else; the caller may simply go on with the next call.
//
// All request objects of the process share one libcurl connection cache, TLS
// session cache and DNS cache, so a run of requests to one host pays one TLS
// handshake instead of one per request.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_failure.h"
#include "platform/http_limits.h"
#include "platform/text.h"

namespace jdsales {

class HttpRequest {
 public:
  // SetProxy settings, as WinHTTP numbers them.
  static constexpr int kProxyDefault = 0;
  static constexpr int kProxyDirect = 1;
  static constexpr int kProxyNamed = 2;
  // SetCredentials targets.
  static constexpr int kCredentialsForServer = 0;
  static constexpr int kCredentialsForProxy = 1;
  // Option index: follow redirects (default true).
  static constexpr int kOptionEnableRedirects = 6;

  // A new request object, or nullptr when libcurl cannot provide one.
  static std::shared_ptr<HttpRequest> Create();

  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Milliseconds for name resolution, connecting, sending and each wait for
  // reply data; 0 means no limit. Defaults: 0, 60000, 30000, 30000. They stay
  // set across Open calls.
  bool SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);

  // Bounds on the whole request (deadline, low speed, received body size)
  // beside the per-phase timeouts; none by default. Stay set across Open.
  void SetLimits(const HttpLimits& limits);

  // kProxyNamed with "host:port" sends the requests through that HTTP proxy;
  // kProxyDefault through the proxy the environment names (https_proxy,
  // all_proxy, no_proxy); kProxyDirect, and a new object, connect directly.
  // Stays set across Open.
  bool SetProxy(int setting, std::string_view proxyServer = {});

  // Prepares a request; only synchronous requests (async false) are offered.
  // Forgets the headers, credentials and reply of an earlier request.
  bool Open(std::string_view method, std::string_view url, bool async = false);

  // Indexed option write. Only kOptionEnableRedirects is known.
  bool SetOption(int index, bool value);

  // User and password offered when the proxy (kCredentialsForProxy) or the
  // server (kCredentialsForServer) asks for authentication. Needs Open.
  bool SetCredentials(std::string_view user, std::string_view password, int target);

  // Adds a header line to the prepared request, in call order. Refused (false)
  // before Open, for an empty name, and for a name or value holding CR, LF or
  // a zero byte or a name holding ':', so no text can add header lines of its
  // own. Proxy-Authorization goes to the proxy only when a proxy is set.
  bool SetRequestHeader(std::string_view name, std::string_view value);

  // Sends the prepared request and receives the whole reply. SendText sends
  // GBK text as UTF-8; SendBytes sends the bytes unchanged. False when the
  // request could not be completed; the reply values are then empty.
  bool SendText(std::string_view text);
  bool SendBytes(std::string_view bytes);

  // The reply of the last Send: the body as received, the header lines of the
  // final response joined by CR LF (no status line, nothing after the last
  // line), and the status (0 when there is no reply).
  Bytes ResponseBody() const;
  Text GetAllResponseHeaders() const;
  int Status() const;

  // Why the last Send got no reply: the reason (kNone after a Send that got
  // one), and its detail for logs (libcurl's message, or that a send or
  // receive limit ran out; empty after a Send that got a reply).
  HttpFailure Failure() const;
  std::string FailureReason() const;

 private:
  struct State;
  explicit HttpRequest(std::unique_ptr<State> state);
  bool Perform(std::string_view body);

  std::unique_ptr<State> state_;
};

}  // namespace jdsales
