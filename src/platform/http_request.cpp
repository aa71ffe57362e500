/*
 * Runs blocking HTTP requests, one at a time, on a libcurl easy handle held for the object's
 * lifetime. Open checks and stores the method and URL, the setters fill in the rest of the plan,
 * and both send calls end in Perform, which runs the exchange. Headers and credentials must follow
 * Open, which clears them; timeouts, limits, proxy and redirect choice outlast it. The getters
 * read the exchange's reply, which stays until the next Open or send.
 */
#include "platform/http_request.h"

#include <curl/curl.h>

#include <algorithm>

#include "platform/http_exchange.h"
#include "platform/http_share.h"

namespace jdsales {
namespace {

bool HasLineBreakOrZero(std::string_view text) {
  // The length is given because the set itself holds a zero byte, where a plain literal would end.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The scheme of an absolute http or https URL with a host, lower case; empty
// for anything else.
std::string HttpScheme(std::string_view url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return {};
  std::string result;
  std::string text(url);
  // With no flags, libcurl guesses no scheme, so "example.com/a" is refused rather than read as
  // http.
  if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0] != '\0') {
      std::string s(scheme);
      if (s == "http" || s == "https") result = s;
    }
    // Both strings are freed here whichever call failed; one that was never filled in is still
    // null, which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return result;
}

}  // namespace

// Lives on the heap and is never moved, so the pointers libcurl holds into the exchange stay good
// during a transfer.
struct HttpRequest::State {
  CURL* easy = nullptr;
  bool opened = false;
  // The request plan keeps the timeouts, the proxy and the redirect option across
  // Open calls, as the request object keeps them.
  HttpExchange exchange;
};

std::shared_ptr<HttpRequest> HttpRequest::Create() {
  auto state = std::make_unique<State>();
  state->easy = TakeEasyHandle();
  if (state->easy == nullptr) return nullptr;
  return std::shared_ptr<HttpRequest>(new HttpRequest(std::move(state)));
}

HttpRequest::HttpRequest(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The handle goes back before state_ is destroyed, while the exchange still exists.
HttpRequest::~HttpRequest() { ReturnEasyHandle(state_->easy); }

bool HttpRequest::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  // One negative value refuses all four and leaves the earlier timeouts in force; 0 passes and
  // means no limit.
  if (resolveMs < 0 || connectMs < 0 || sendMs < 0 || receiveMs < 0) return false;
  state_->exchange.plan.timeouts = HttpTimeouts{resolveMs, connectMs, sendMs, receiveMs};
  return true;
}

void HttpRequest::SetLimits(const HttpLimits& limits) { state_->exchange.plan.limits = limits; }

bool HttpRequest::SetProxy(int setting, std::string_view proxyServer) {
  HttpRequestPlan& plan = state_->exchange.plan;
  if (setting == kProxyDefault) {
    plan.proxy = HttpProxy::FromEnvironment();
    return true;
  }
  if (setting == kProxyDirect) {
    plan.proxy = HttpProxy::Direct();
    return true;
  }
  // The address matters only for kProxyNamed, and a refused call keeps the proxy chosen before.
  if (setting != kProxyNamed || proxyServer.empty() || HasLineBreakOrZero(proxyServer)) return false;
  plan.proxy = HttpProxy::Named(std::string(proxyServer));
  return true;
}

bool HttpRequest::Open(std::string_view method, std::string_view url, bool async) {
  // The method goes into the request line, where a blank or line break would end it early.
  if (async || method.empty() || method.find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string_view::npos)
    return false;
  std::string scheme = HttpScheme(url);
  // Nothing has been changed up to here, so a refused Open leaves the previous request and its
  // reply as they were.
  if (scheme.empty()) return false;
  state_->opened = true;
  HttpRequestPlan& plan = state_->exchange.plan;
  plan.method = std::string(method);
  plan.url = std::string(url);
  plan.scheme = std::move(scheme);
  plan.headers.clear();
  plan.hasCredentials = false;
  plan.user.clear();
  plan.password.clear();
  state_->exchange.reply = HttpReply();
  return true;
}

bool HttpRequest::SetOption(int index, bool value) {
  if (index != kOptionEnableRedirects) return false;
  state_->exchange.plan.followRedirects = value;
  return true;
}

bool HttpRequest::SetCredentials(std::string_view user, std::string_view password, int target) {
  if (!state_->opened) return false;
  if (target != kCredentialsForServer && target != kCredentialsForProxy) return false;
  if (HasLineBreakOrZero(user) || HasLineBreakOrZero(password)) return false;
  HttpRequestPlan& plan = state_->exchange.plan;
  // The plan has room for one set of credentials, so a second call replaces the first even when
  // its target differs.
  plan.hasCredentials = true;
  plan.credentialsForProxy = target == kCredentialsForProxy;
  plan.user = std::string(user);
  plan.password = std::string(password);
  return true;
}

bool HttpRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (!state_->opened || name.empty() || HasLineBreakOrZero(name) || HasLineBreakOrZero(value) ||
      name.find(':') != std::string_view::npos)
    return false;
  // Lines are appended, never replaced: setting the same name twice sends two lines, in call
  // order.
  state_->exchange.plan.headers.emplace_back(name, value);
  return true;
}

bool HttpRequest::SendText(std::string_view text) {
  // ASCII bytes are the same in GBK and UTF-8, so they need no conversion. Other text is taken as
  // GBK, so text already in UTF-8 belongs in SendBytes.
  if (IsAscii(text)) return Perform(text);
  return Perform(GbkToUtf8(text));
}

bool HttpRequest::SendBytes(std::string_view bytes) { return Perform(bytes); }

// True means that a reply arrived, whatever its status: a 404 returns true. Since opened stays
// set, a further send without Open repeats the request with the same headers and the new body.
bool HttpRequest::Perform(std::string_view body) {
  HttpExchange& exchange = state_->exchange;
  if (!state_->opened) {
    exchange.reply = HttpReply();
    exchange.reply.failure = HttpFailure::kInvalidRequest;
    exchange.reply.failureText = "request not opened";
    return false;
  }
  // The plan keeps its own copy because libcurl reads the body during the transfer.
  exchange.plan.body.assign(body);
  // Clears the options of the previous send, since Prepare expects a fresh handle.
  curl_easy_reset(state_->easy);  // keeps the share the handle joined when it was made
  exchange.Prepare(state_->easy);
  // The transfer runs to its end as the argument, before Finish records the result and clears the
  // handle's pointers into the exchange.
  exchange.Finish(state_->easy, curl_easy_perform(state_->easy));
  return exchange.reply.failure == HttpFailure::kNone;
}

Bytes HttpRequest::ResponseBody() const { return state_->exchange.reply.body; }

Text HttpRequest::GetAllResponseHeaders() const {
  Text all;
  for (const auto& line : state_->exchange.reply.headerLines) {
    // The break goes between lines only: "A: 1" and "B: 2" give "A: 1\r\nB: 2", with none at the
    // end.
    if (!all.empty()) all += "\r\n";
    all += line;
  }
  return all;
}

int HttpRequest::Status() const { return state_->exchange.reply.status; }

// Also kNone after Open and before any send, so it shows success only once a send has run.
HttpFailure HttpRequest::Failure() const { return state_->exchange.reply.failure; }

std::string HttpRequest::FailureReason() const { return state_->exchange.reply.failureText; }

}  // namespace jdsales
