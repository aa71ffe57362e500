// Why the back office did not load, from the browser engine's error (its
// GLib error domain and code), and what the login window says about it in
// place of the engine's own English page.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace jdsales {

enum class LoadFailure {
  kNotAFailure,  // a load the program itself stopped (navigation rule, cancel)
  kNoNetwork,    // the name did not resolve, or no route to the server
  kRefused,      // the server refused the connection
  kTimeout,      // the server did not answer in time
  kCertificate,  // the engine did not trust the server's certificate
  kProxy,        // the proxy refused, failed or wants credentials
  kOther,        // any other failure of the load
  // The engine's page process ended under the page: it crashed, or the
  // memory it may use ran out. A new one starts with the next load.
  kPageCrashed,
  kPageOutOfMemory,
};

// The engine's error codes this looks at; the window checks them against the
// engine's and GIO's headers.
namespace load_error {
inline constexpr std::string_view kResolverDomain = "g-resolver-error-quark";
inline constexpr std::string_view kIoDomain = "g-io-error-quark";
inline constexpr std::string_view kTlsDomain = "g-tls-error-quark";
inline constexpr std::string_view kNetworkDomain = "WebKitNetworkError";
inline constexpr std::string_view kPolicyDomain = "WebKitPolicyError";
inline constexpr std::string_view kPluginDomain = "WebKitPluginError";
inline constexpr int kIoCancelled = 19;
inline constexpr int kIoTimedOut = 24;
inline constexpr int kIoHostNotFound = 28;
inline constexpr int kIoHostUnreachable = 37;
inline constexpr int kIoNetworkUnreachable = 38;
inline constexpr int kIoConnectionRefused = 39;
inline constexpr int kIoProxyFailed = 40;
inline constexpr int kIoProxyAuthFailed = 41;
inline constexpr int kIoProxyNeedAuth = 42;
inline constexpr int kIoProxyNotAllowed = 43;
inline constexpr int kNetworkCancelled = 302;
inline constexpr int kPolicyCannotShowMimeType = 100;
inline constexpr int kPolicyFrameLoadInterrupted = 102;
inline constexpr int kPluginWillHandleLoad = 204;
}  // namespace load_error

// The failure a main-frame load error stands for. `domain` is the error
// domain's name as GLib spells it.
LoadFailure ClassifyLoadError(std::string_view domain, int code);

// What the window says (GBK): a headline and a sentence of advice.
struct LoadFailureWords {
  Text headline;
  Text advice;
};
LoadFailureWords WordsFor(LoadFailure failure);

// The login view's page for `failure`: self-contained UTF-8 HTML with the
// words above, no script and a content policy that allows none, nothing
// loaded from anywhere.
std::string FailurePageHtml(LoadFailure failure);

}  // namespace jdsales
