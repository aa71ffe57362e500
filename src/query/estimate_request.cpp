#include "query/estimate_request.h"

#include <cstdio>
#include <optional>

#include "http/header_list.h"
#include "http/header_text.h"
#include "http/web_request.h"
#include "query/charset_convert.h"
#include "query/estimate_plan.h"
#include "query/reply_decoding.h"
#include "query/reply_shape.h"

namespace jdsales {
namespace {

constexpr std::string_view kEstimatePath = "/dmp/new/tag/portrait/and/estimate";
constexpr std::string_view kBodyPrefix = R"({"tagId":294,"commitAttribute":["skus"],"crowdId":-1,"skus":[")";
constexpr std::string_view kBodySuffix = R"("]})";
constexpr int kPost = 1;

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// UTF-8 `text` as the inside of a JSON string. In UTF-8 a byte below 0x80 is
// always that ASCII character, so escaping byte by byte is exact.
void AppendJsonStringContent(std::string_view utf8, Bytes& out) {
  for (const char byte : utf8) {
    const unsigned char c = static_cast<unsigned char>(byte);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// The value of the first response header called `name` (letter case
// ignored); nullopt when the reply has no such header.
std::optional<Text> HeaderValue(std::string_view headers, std::string_view name) {
  for (const Text& line : SplitText(headers, "\r\n")) {
    if (EqualsIgnoreCase(HeaderLineName(line), name)) return HeaderLineValue(line);
  }
  return std::nullopt;
}

}  // namespace

Bytes EstimateRequestBody(std::string_view sku) {
  const std::string utf8 = IsAscii(sku) ? std::string(sku) : GbkToUtf8(sku);
  Bytes body;
  body.reserve(kBodyPrefix.size() + utf8.size() + kBodySuffix.size());
  body.append(kBodyPrefix);
  AppendJsonStringContent(utf8, body);
  body.append(kBodySuffix);
  return body;
}

Text EstimateHeaderText(std::string_view adSiteHost) {
  const Text site = "https://" + Text(adSiteHost);
  const std::pair<std::string_view, Text> headers[] = {
      {"accept", "application/json, text/plain, */*"},
      {"accept-encoding", "gzip, deflate, br"},
      {"accept-language", "zh,zh-TW;q=0.9,en-US;q=0.8,en;q=0.7,zh-CN;q=0.6"},
      {"content-type", "application/json"},
      {"jtzs-version", "1.0.8"},
      {"origin", site},
      {"referer", site + "/"},
      {"sec-ch-ua-mobile", "?0"},
      {"sec-fetch-dest", "empty"},
      {"sec-fetch-mode", "cors"},
      {"sec-fetch-site", "same-site"},
      {"user-agent",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/91.0.4472.124 Safari/537.36"},
  };
  HeaderList list;
  for (const auto& [name, value] : headers) list.AddHeader(name, value);
  return list.ToHeaderText();
}

Text DecodeEstimateReply(int status, std::string_view headerLines, std::string_view body, EstimateOutcome& outcome) {
  outcome.httpStatus = status;
  outcome.contentType = HeaderValue(headerLines, "Content-Type").value_or(Text());
  // A redirect would carry the request (its body, and the figure read back)
  // to whatever host the reply names; its body is not the platform's answer.
  if (status >= 300 && status <= 399) {
    outcome.failure = EstimateFailure::kRedirected;
    outcome.redirectTarget = HeaderValue(headerLines, "Location").value_or(Text()).substr(0, kMaxRedirectTargetBytes);
    return {};
  }
  Bytes content;
  const DecodeStatus decoded =
      DecodeContentBounded(body, HeaderValue(headerLines, "Content-Encoding").value_or(Text()), content);
  // The shape is judged on the reply's own UTF-8, where a bracket byte is
  // always a bracket (in GBK it may be half of a character).
  const ReplyShape shape = decoded == DecodeStatus::kDecoded ? CheckReplyShape(content) : ReplyShape::kFits;
  const bool success = status >= 200 && status <= 299;
  if (decoded == DecodeStatus::kTooManyCodings) {
    outcome.failure = EstimateFailure::kTooManyCodings;
  } else if (decoded == DecodeStatus::kTooLarge) {
    outcome.failure = EstimateFailure::kDecodedTooLarge;
  } else if (shape == ReplyShape::kTooLong) {
    outcome.failure = EstimateFailure::kReplyTooLong;
  } else if (shape == ReplyShape::kTooDeep) {
    outcome.failure = EstimateFailure::kReplyTooDeep;
  } else if (!success) {
    outcome.failure = EstimateFailure::kHttpStatus;
  } else if (decoded != DecodeStatus::kDecoded) {
    outcome.failure = EstimateFailure::kUndecodableBody;
  }
  // The body of an error status is given like any other, when it decoded
  // within bounds.
  if (decoded != DecodeStatus::kDecoded || shape != ReplyShape::kFits) return {};
  return TextFromBytes(ConvertCharset(content));
}

Text RequestEstimate(const Settings& settings, std::string_view sku, std::string_view cookieText,
                     EstimateOutcome* outcome, int timeoutSeconds, const HttpProxy& wayOut) {
  EstimateOutcome result;
  const Text url = EstimateUrl(settings);
  // The reply's cookies are merged into this copy only; a query never
  // changes the saved login.
  Text cookies(cookieText);
  Text responseHeaders;
  int status = 0;
  // Our own request object, so that a failed request can say why.
  const std::shared_ptr<HttpRequest> request = HttpRequest::Create();
  if (request) {
    if (wayOut.way == HttpProxy::Way::kNamed) {
      request->SetProxy(HttpRequest::kProxyNamed, wayOut.address);
    } else {
      request->SetProxy(wayOut.way == HttpProxy::Way::kEnvironment ? HttpRequest::kProxyDefault
                                                                   : HttpRequest::kProxyDirect);
    }
  }
  const Bytes requestBody = EstimateRequestBody(sku);
  const Text headerText = EstimateHeaderText(settings.adSiteHost);
  const Bytes body = WebRequest(url, {.methodIndex = kPost,
                                      .cookies = &cookies,
                                      .headerText = headerText,
                                      .responseHeaders = &responseHeaders,
                                      .statusCode = &status,
                                      .noRedirect = true,
                                      .bodyBytes = requestBody,
                                      .timeoutSeconds = timeoutSeconds,
                                      .requestObject = request,
                                      // The same bounds as the engine's estimates.
                                      .limits = EstimateBounds{}.limits});
  Text text;
  if (status == 0) {
    result.failure = EstimateFailure::kNoReply;
    // libcurl makes no handle only when memory or its own set-up fails.
    result.transportError = request ? request->FailureReason() : "no request object";
    result.transportFailure = request ? request->Failure() : HttpFailure::kOutOfMemory;
  } else {
    text = DecodeEstimateReply(status, responseHeaders, body, result);
  }
  if (outcome) *outcome = result;
  return text;
}

Text EstimateUrl(const Settings& settings) { return "https://" + settings.adApiHost + Text(kEstimatePath); }

}  // namespace jdsales
