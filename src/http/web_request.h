// WebRequest: one synchronous HTTP request with the program's own header and
// cookie handling around the platform's request object.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/http_request.h"
#include "platform/text.h"

namespace jdsales {

// Method names by index; an index outside 0..7 means GET.
//   0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT
std::string_view MethodName(int methodIndex);

// The millisecond value WebRequest gives every phase for `timeoutSeconds`:
// 15000 for 0 or less, seconds x 1000 otherwise (held at INT_MAX), and none
// for exactly -1 (the request object keeps its own timeouts).
std::optional<int> PhaseTimeoutMs(int timeoutSeconds);

// What one WebRequest sends and where its results go. Pointers are the
// caller's variables; nullptr means "not wanted". Fields are in the order of
// the positional form below, so designated initialisers can name any subset:
//   WebRequest(url, {.methodIndex = 1, .bodyText = body, .cookies = &jar});
struct WebRequestOptions {
  int methodIndex = 0;              // see MethodName
  std::string_view bodyText{};      // sent (as UTF-8) when bodyBytes is empty
  Text* cookies = nullptr;          // in/out: sent as the Cookie header (also when
                                    // empty), then replaced by the merged cookies;
                                    // nullptr: no cookie handling at all
  Text* receivedCookies = nullptr;  // out: the name=value pairs the reply set,
                                    // "; "-joined (merged with cookies when
                                    // merging happens)
  std::string_view headerText{};    // extra "Name: value" lines, CR LF separated
  Text* responseHeaders = nullptr;  // out: the final response's header lines
  int* statusCode = nullptr;        // out: the HTTP status, 0 without a reply
  bool noRedirect = false;          // redirects are not followed
  std::string_view bodyBytes{};     // sent unchanged when not empty
  std::string_view proxyServer{};   // "host:port" of an HTTP proxy; empty: none
  int timeoutSeconds = 0;           // per phase; 0 or less: 15 s; exactly -1:
                                    // the request object's own timeouts
  std::string_view proxyUser{};     // credentials, used only with a proxyServer
  std::string_view proxyPassword{};
  // 1: for the proxy (also sent as Proxy-Authorization: Basic); 0: the server.
  int credentialTarget = 1;
  std::shared_ptr<HttpRequest> requestObject{};  // to use; nullptr: a new one
  bool updateCookies = true;                     // merge the received cookies into cookies
  bool addDefaultHeaders = true;                 // append the default lines headerText lacks
  bool normaliseHeaders = true;                  // capitalise names with NormaliseHeaderText
  // Deadline, low speed and body size of the whole request; none by default.
  HttpLimits limits{};
};

// Sends one request and returns the reply body as received (empty on failure;
// the status is not judged, a 404 or 500 returns its body). When no request
// object can be made, returns empty bytes and writes none of the out fields.
Bytes WebRequest(std::string_view url, const WebRequestOptions& options);

// The same as 19 positional parameters (the URL, then WebRequestOptions'
// fields in order), for callers written against that form.
Bytes WebRequest(std::string_view url, int methodIndex = 0, std::string_view bodyText = {}, Text* cookies = nullptr,
                 Text* receivedCookies = nullptr, std::string_view headerText = {}, Text* responseHeaders = nullptr,
                 int* statusCode = nullptr, bool noRedirect = false, std::string_view bodyBytes = {},
                 std::string_view proxyServer = {}, int timeoutSeconds = 0, std::string_view proxyUser = {},
                 std::string_view proxyPassword = {}, int credentialTarget = 1,
                 std::shared_ptr<HttpRequest> requestObject = nullptr, bool updateCookies = true,
                 bool addDefaultHeaders = true, bool normaliseHeaders = true);

}  // namespace jdsales
