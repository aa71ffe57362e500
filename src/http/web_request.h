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

// Sends one request and returns the reply body as received (empty on failure;
// the status is not judged, a 404 or 500 returns its body).
//
// Parameters in their fixed order; pointers are the caller's variables and
// nullptr means "omitted":
//  url               the absolute request URL
//  methodIndex       see MethodName
//  bodyText          body sent (as UTF-8) when bodyBytes is empty
//  cookies           in/out: sent as the Cookie header (also when empty), then
//                    replaced by the merged cookies; nullptr = no cookie
//                    handling at all (no header, no merge)
//  receivedCookies   out: the name=value pairs set by the reply, "; "-joined
//                    (merged with cookies when merging happens)
//  headerText        extra "Name: value" lines separated by CR LF
//  responseHeaders   out: the final response's header lines, CR LF separated
//  statusCode        out: the HTTP status, 0 when there was no reply
//  noRedirect        true: redirects are not followed
//  bodyBytes         body sent unchanged when not empty
//  proxyServer       "host:port" of an HTTP proxy; empty = none
//  timeoutSeconds    per phase; 0 or less = 15 s; exactly -1 = leave the
//                    request object's own timeouts
//  proxyUser, proxyPassword   credentials (used only with a proxyServer)
//  credentialTarget  1 = for the proxy (also sent as Proxy-Authorization:
//                    Basic), 0 = for the server
//  requestObject     an existing request object to use; nullptr = a new one
//  updateCookies     merge the received cookies into cookies
//  addDefaultHeaders append the default header lines headerText lacks
//  normaliseHeaders  capitalise header names with NormaliseHeaderText
//
// When no request object can be made, returns empty bytes and writes none of
// the out parameters.
Bytes WebRequest(std::string_view url, int methodIndex = 0, std::string_view bodyText = {}, Text* cookies = nullptr,
                 Text* receivedCookies = nullptr, std::string_view headerText = {}, Text* responseHeaders = nullptr,
                 int* statusCode = nullptr, bool noRedirect = false, std::string_view bodyBytes = {},
                 std::string_view proxyServer = {}, int timeoutSeconds = 0, std::string_view proxyUser = {},
                 std::string_view proxyPassword = {}, int credentialTarget = 1,
                 std::shared_ptr<HttpRequest> requestObject = nullptr, bool updateCookies = true,
                 bool addDefaultHeaders = true, bool normaliseHeaders = true);

}  // namespace jdsales
