// The audience-size estimate of one SKU from the store's advertising platform:
// a fixed JSON request with browser-like headers and the login cookies, and
// the reply decoded into GBK text.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/http_failure.h"
#include "platform/http_proxy.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace jdsales {

// Why an estimate reply holds no usable text, for the caller to tell the user.
enum class EstimateFailure {
  kNone,             // a 2xx reply whose body decoded whole
  kNoReply,          // no HTTP reply at all (no connection, TLS, timeout)
  kHttpStatus,       // the platform answered with a status other than 2xx or 3xx
  kRedirected,       // the platform sent the request elsewhere (3xx): not followed
  kUndecodableBody,  // a 2xx reply whose Content-Encoding could not be undone
  kTooManyCodings,   // the reply stacked more content codings than allowed
  kDecodedTooLarge,  // the reply's content decoded past the size allowed
  kReplyTooLong,     // the decoded reply is longer than a real one can be
  kReplyTooDeep,     // the decoded reply nests deeper than a real one can
};

struct EstimateOutcome {
  EstimateFailure failure = EstimateFailure::kNone;
  int httpStatus = 0;                                 // 0 when there was no reply
  Text contentType;                                   // the reply's Content-Type value as sent
  std::string transportError{};                       // kNoReply: the HTTP layer's detail (ASCII)
  HttpFailure transportFailure = HttpFailure::kNone;  // kNoReply: why
  Text redirectTarget{};                              // kRedirected: the Location named, cut to kMaxRedirectTargetBytes
};

inline constexpr std::size_t kMaxRedirectTargetBytes = 2048;

// The request body for `sku` as it goes out: compact UTF-8 JSON with the SKU
// (GBK) as a JSON string. The SKU is converted first and escaped after, so
// the body is valid JSON whatever the SKU holds: bytes that are no GBK
// character become '?', and a quote, backslash or control byte is always
// escaped, also when it follows a lead byte.
Bytes EstimateRequestBody(std::string_view sku);

// Where the estimate request goes.
Text EstimateUrl(const Settings& settings);

// The twelve request header lines, CR LF separated, for the given site host.
Text EstimateHeaderText(std::string_view adSiteHost);

// The reply of one estimate request, as received, made into the text and
// outcome RequestEstimate gives: the codings undone within their bounds, the
// reply's shape checked and its text converted to GBK. `headerLines` are the
// final response's, CR LF separated.
Text DecodeEstimateReply(int status, std::string_view headerLines, std::string_view body, EstimateOutcome& outcome);

// Posts the estimate request for `sku` with `cookieText` (a private copy: the
// cookies the reply sets are dropped) to settings.adApiHost, following no
// redirect (a 3xx reply is kRedirected), and returns the
// reply body, its content coding undone, converted from UTF-8 to GBK. The
// empty text when there was no reply or the body did not decode; the body of
// an error status is returned like any other. `outcome`, when given, tells
// which. `timeoutSeconds` bounds each phase of the request (0: 15 s).
// `wayOut`: as for the engine's estimates (estimate_plan.h).
Text RequestEstimate(const Settings& settings, std::string_view sku, std::string_view cookieText,
                     EstimateOutcome* outcome = nullptr, int timeoutSeconds = 0,
                     const HttpProxy& wayOut = HttpProxy::FromEnvironment());

}  // namespace jdsales
