/*
 * Turns a set of options into one blocking exchange on an HttpRequest and copies the outcome into
 * the caller's variables. Timeouts, limits and proxy are set before Open, headers and credentials
 * after it, and the reply is read once the send returns. Header text gains its defaults, is
 * normalised, and is then split into single headers. The positional overload just packs its
 * arguments and calls the other.
 */
#include "http/web_request.h"

#include <climits>
#include <cstdint>

#include "http/base64.h"
#include "http/cookie_merge.h"
#include "http/header_text.h"
#include "http/set_cookie.h"

namespace jdsales {
namespace {

// Must stay the position of POST in MethodName's table.
constexpr int kPostIndex = 1;
constexpr int kDefaultTimeoutMs = 15000;

// One line without CR LF is set as it is; of several lines, empty ones and
// the exact "Connection: keep-alive" line are skipped.
void SetHeaderLines(HttpRequest& request, std::string_view headerText) {
  if (!ContainsText(headerText, "\r\n")) {
    request.SetRequestHeader(HeaderLineName(headerText), HeaderLineValue(headerText));
    return;
  }
  for (const Text& line : SplitText(headerText, "\r\n")) {
    if (line.empty()) continue;
    Text name = HeaderLineName(line);
    Text value = HeaderLineValue(line);
    if (name == "Connection" && value == "keep-alive") continue;
    request.SetRequestHeader(name, value);
  }
}

}  // namespace

std::optional<int> PhaseTimeoutMs(int timeoutSeconds) {
  // Tested first, since the next check would turn -1 into 15000.
  if (timeoutSeconds == -1) return std::nullopt;
  if (timeoutSeconds <= 0) return kDefaultTimeoutMs;
  // Held at the largest int rather than overflowing.
  std::int64_t ms = static_cast<std::int64_t>(timeoutSeconds) * 1000;
  // 2147483 seconds still fits, as 2147483000; 2147484 would give 2147484000, past INT_MAX
  // (2147483647), and is held there.
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

std::string_view MethodName(int methodIndex) {
  static constexpr std::string_view kMethods[] = {"GET",     "POST",   "HEAD",  "PUT",
                                                  "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  // The bound 7 is the table's last index and must change with it.
  if (methodIndex < 0 || methodIndex > 7) return kMethods[0];
  return kMethods[methodIndex];
}

Bytes WebRequest(std::string_view url, const WebRequestOptions& options) {
  // A given object is held by this call too, so it outlives the request
  // whatever the caller does with its own reference.
  std::shared_ptr<HttpRequest> request = options.requestObject ? options.requestObject : HttpRequest::Create();
  if (!request) return {};

  // Each call below may fail on its own; the request goes on regardless and a
  // failed Send shows as an empty reply.
  if (std::optional<int> ms = PhaseTimeoutMs(options.timeoutSeconds)) request->SetTimeouts(*ms, *ms, *ms, *ms);
  request->SetLimits(options.limits);
  const std::string_view proxyServer = options.proxyServer;
  if (!proxyServer.empty()) request->SetProxy(HttpRequest::kProxyNamed, proxyServer);
  request->Open(MethodName(options.methodIndex), url, false);
  if (options.noRedirect) request->SetOption(HttpRequest::kOptionEnableRedirects, false);

  Text working(options.headerText);
  // Defaults go in before normalising, so the added lines are normalised too. Only index 1 counts
  // as a POST here; PUT passes false.
  if (options.addDefaultHeaders) working = AddDefaultHeaders(working, url, options.methodIndex == kPostIndex);
  if (options.normaliseHeaders) working = NormaliseHeaderText(working);

  if (!proxyServer.empty() && !options.proxyUser.empty()) {
    request->SetCredentials(options.proxyUser, options.proxyPassword, options.credentialTarget);
    // With target 0 the credentials are still set above, but no Proxy-Authorization header is
    // added.
    if (options.credentialTarget == HttpRequest::kCredentialsForProxy) {
      Text userAndPassword = Text(options.proxyUser) + ":" + Text(options.proxyPassword);
      request->SetRequestHeader("Proxy-Authorization", "Basic " + Base64Encode(userAndPassword));
    }
  }

  Text* const cookies = options.cookies;
  if (cookies != nullptr) {
    // Edits the caller's own variable, so the change stays even if the send fails: "cookie:a=1"
    // becomes "a=1".
    if (!cookies->empty() && ContainsTextIgnoreCase(*cookies, "Cookie:"))
      *cookies = ReplaceAllIgnoreCase(*cookies, "Cookie:", "");
    request->SetRequestHeader("Cookie", *cookies);
  }

  // Comes after Cookie and Proxy-Authorization, so a headerText line with either name reaches the
  // request object second.
  SetHeaderLines(*request, working);

  // With both bodies empty SendText still runs, because it is what sends the request.
  if (!options.bodyBytes.empty()) {
    request->SendBytes(options.bodyBytes);
  } else {
    request->SendText(options.bodyText);
  }
  Bytes result = request->ResponseBody();
  Text headers = request->GetAllResponseHeaders();
  if (options.statusCode != nullptr) *options.statusCode = request->Status();

  // Needs headers before they are moved out below. Lines "Set-Cookie: a=1; Path=/" and
  // "Set-Cookie: b=2" give "a=1; b=2".
  Text received = CollectSetCookies(headers);
  if (options.updateCookies && cookies != nullptr) received = MergeCookies(*cookies, received);
  if (options.receivedCookies != nullptr) *options.receivedCookies = std::move(received);
  if (options.responseHeaders != nullptr) *options.responseHeaders = std::move(headers);
  return result;
}

Bytes WebRequest(std::string_view url, int methodIndex, std::string_view bodyText, Text* cookies, Text* receivedCookies,
                 std::string_view headerText, Text* responseHeaders, int* statusCode, bool noRedirect,
                 std::string_view bodyBytes, std::string_view proxyServer, int timeoutSeconds,
                 std::string_view proxyUser, std::string_view proxyPassword, int credentialTarget,
                 std::shared_ptr<HttpRequest> requestObject, bool updateCookies, bool addDefaultHeaders,
                 bool normaliseHeaders) {
  // Filled by position, so this list must follow the field order; swapping two neighbouring
  // string_views would still compile. limits is not passed and keeps its default.
  return WebRequest(url, WebRequestOptions{methodIndex, bodyText, cookies, receivedCookies, headerText, responseHeaders,
                                           statusCode, noRedirect, bodyBytes, proxyServer, timeoutSeconds, proxyUser,
                                           proxyPassword, credentialTarget, std::move(requestObject), updateCookies,
                                           addDefaultHeaders, normaliseHeaders});
}

}  // namespace jdsales
