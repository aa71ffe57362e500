#include "platform/http_exchange.h"

#include <cerrno>

#include "platform/http_share.h"

namespace jdsales {
namespace {

constexpr long kMaxRedirects = 10;
// libcurl's deadline check runs on its own clock; a transfer it ended for
// the deadline may report a total a little short of it.
constexpr curl_off_t kDeadlineSlackMs = 50;

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

void CurlHeaderList::Append(const std::string& line) {
  if (curl_slist* grown = curl_slist_append(list_, line.c_str())) list_ = grown;
}

void CurlHeaderList::Clear() {
  curl_slist_free_all(list_);
  list_ = nullptr;
}

namespace http_step {

void SetTarget(CURL* easy, const HttpRequestPlan& plan) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_URL, plan.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                   static_cast<long>(plan.allowHttp2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1));
}

void SetRedirects(CURL* easy, const HttpRequestPlan& plan) {
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, plan.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, plan.scheme == "https" ? "https" : "http,https");
}

void SetTls(CURL* easy) {
  const std::string extraCa = ExtraCaFile();
  if (!extraCa.empty()) {
    // The extra file is read next to the system's CA folder, so both are
    // trusted.
    curl_easy_setopt(easy, CURLOPT_CAINFO, extraCa.c_str());
    if (const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW); info->capath != nullptr)
      curl_easy_setopt(easy, CURLOPT_CAPATH, info->capath);
  }
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
}

void SetProxy(CURL* easy, const HttpRequestPlan& plan) {
  switch (plan.proxy.way) {
    case HttpProxy::Way::kEnvironment:
      // Unset options: libcurl reads the proxy variables itself.
      curl_easy_setopt(easy, CURLOPT_PROXY, nullptr);
      curl_easy_setopt(easy, CURLOPT_NOPROXY, nullptr);
      return;
    case HttpProxy::Way::kNamed:
      curl_easy_setopt(easy, CURLOPT_PROXY, plan.proxy.address.c_str());
      break;
    case HttpProxy::Way::kDirect:
      // An empty proxy string, not an unset option: the latter reads the
      // environment's proxy variables.
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      break;
  }
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
}

void SetCredentials(CURL* easy, const HttpRequestPlan& plan) {
  if (!plan.hasCredentials) return;
  if (plan.credentialsForProxy) {
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, plan.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, plan.password.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  } else {
    curl_easy_setopt(easy, CURLOPT_USERNAME, plan.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, plan.password.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
  }
}

void SetHeaders(CURL* easy, const HttpRequestPlan& plan, CurlHeaderList& serverLines, CurlHeaderList& proxyLines) {
  serverLines.Clear();
  proxyLines.Clear();
  const bool viaProxy = GoesThroughProxy(plan);
  bool callerSetAccept = false;
  bool callerSetExpect = false;
  bool callerSetContentType = false;
  for (const auto& [name, value] : plan.headers) {
    // libcurl's "Name;" form sends a header with an empty value.
    std::string line = IsBlank(value) ? name + ";" : name + ": " + value;
    if (viaProxy && EqualsIgnoreCase(name, "Proxy-Authorization")) {
      proxyLines.Append(line);
      continue;
    }
    callerSetAccept = callerSetAccept || EqualsIgnoreCase(name, "Accept");
    callerSetExpect = callerSetExpect || EqualsIgnoreCase(name, "Expect");
    callerSetContentType = callerSetContentType || EqualsIgnoreCase(name, "Content-Type");
    serverLines.Append(line);
  }
  // "Name:" with nothing after it removes a line libcurl would add itself;
  // it adds a form Content-Type to every request with a body.
  if (!callerSetAccept) serverLines.Append("Accept:");
  if (!callerSetExpect) serverLines.Append("Expect:");
  if (!callerSetContentType) serverLines.Append("Content-Type:");
  curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, serverLines.get());
  curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxyLines.get());
}

void SetMethodAndBody(CURL* easy, const HttpRequestPlan& plan) {
  const bool sendsBody = !plan.body.empty() || plan.method == "POST" || plan.method == "PUT";
  if (plan.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (sendsBody) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(plan.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, plan.body.data());
    if (plan.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, plan.method.c_str());
  } else if (plan.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, plan.method.c_str());
  }
}

}  // namespace http_step

HttpFailure FailureFromCurlCode(CURLcode code, bool idleTimeout, long redirects) {
  switch (code) {
    case CURLE_OK:
      return HttpFailure::kNone;
    case CURLE_ABORTED_BY_CALLBACK:
      return idleTimeout ? HttpFailure::kTimeout : HttpFailure::kCancelled;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::kTimeout;
    case CURLE_URL_MALFORMAT:
      return HttpFailure::kInvalidRequest;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
      return HttpFailure::kConnect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return HttpFailure::kConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return HttpFailure::kCertificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return HttpFailure::kTls;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The request's own URL was checked when it was opened, so this is a
      // redirect to a scheme it may not follow, or a reply that is no HTTP
      // at all (libcurl reads it as HTTP/0.9, which it refuses).
      return redirects > 0 ? HttpFailure::kRedirect : HttpFailure::kProtocol;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpFailure::kRedirect;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpFailure::kProtocol;
    case CURLE_FILESIZE_EXCEEDED:
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:
#endif
      return HttpFailure::kSizeLimit;
    case CURLE_OUT_OF_MEMORY:
      return HttpFailure::kOutOfMemory;
    default:
      return HttpFailure::kOther;
  }
}

HttpFailure WayOutFailure(HttpFailure failure, CURLcode code, const ConnectFacts& facts) {
  // libcurl reports a refused CONNECT as a receive error; the proxy's
  // answer tells credentials from a refusal.
  if (facts.connectCode == 407) return HttpFailure::kProxyAuth;
  if (facts.connectCode >= 300) return HttpFailure::kProxyRefused;
  if (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_PROXY) return HttpFailure::kProxyRefused;
  // Through a proxy the only connection libcurl opens is the proxy's.
  if (facts.viaProxy && code == CURLE_COULDNT_CONNECT) return HttpFailure::kProxyRefused;
  if (facts.viaProxy) return failure;
  if (code == CURLE_COULDNT_RESOLVE_HOST) return HttpFailure::kNoNetwork;
  if (code == CURLE_COULDNT_CONNECT &&
      (facts.osError == ENETUNREACH || facts.osError == EHOSTUNREACH || facts.osError == ENETDOWN))
    return HttpFailure::kNoNetwork;
  return failure;
}

bool GoesThroughProxy(const HttpRequestPlan& plan) {
  switch (plan.proxy.way) {
    case HttpProxy::Way::kNamed:
      return true;
    case HttpProxy::Way::kEnvironment:
      return EnvironmentNamesProxyFor(plan.url);
    case HttpProxy::Way::kDirect:
      break;
  }
  return false;
}

void HttpExchange::Prepare(CURL* easy) {
  easy_ = easy;
  reply = HttpReply();
  http_step::SetTarget(easy, plan);
  http_step::SetRedirects(easy, plan);
  http_step::SetTls(easy);
  http_step::SetProxy(easy, plan);
  http_step::SetCredentials(easy, plan);
  http_step::SetHeaders(easy, plan, serverLines_, proxyLines_);
  http_step::SetMethodAndBody(easy, plan);
  SetTimeouts(easy);
  CaptureReply(easy);
}

void HttpExchange::SetTimeouts(CURL* easy) {
  // Name resolution, connecting and the TLS handshake share one limit.
  const long connectLimit = static_cast<long>(plan.timeouts.resolveMs) + static_cast<long>(plan.timeouts.connectMs);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectLimit);
  // libcurl ends the transfer at the overall deadline; Finish tells it from
  // a connect timeout by the time spent.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(plan.limits.deadlineMs));
  // A body that announces its size is refused before any of it arrives; the
  // write callback bounds one that does not.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(plan.limits.maxBodyBytes));
  transferStarted_ = false;
  cutOff_ = HttpCutOff::kNone;
  headerBytes_ = 0;
  replyStarted_ = false;
  windowStartBytes_ = 0;
  lastUploaded_ = 0;
  lastActivity_ = Clock::now();
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpExchange::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
}

void HttpExchange::CaptureReply(CURL* easy) {
  curlError_[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curlError_);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpExchange::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpExchange::OnHeaderLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
}

void HttpExchange::Finish(CURL* easy, CURLcode code) {
  long status = 0;
  long redirects = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
  // The lists and the body belong to this exchange: the handle must not
  // keep pointers to them once it is done.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXYHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
  serverLines_.Clear();
  proxyLines_.Clear();
  easy_ = nullptr;

  if (code == CURLE_OK) {
    reply.status = static_cast<int>(status);
    return;
  }
  curl_off_t totalUs = 0;
  curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &totalUs);
  long connectCode = 0;
  long osError = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
  reply.failure = WayOutFailure(FailureFromCurlCode(code, cutOff_ == HttpCutOff::kIdle, redirects), code,
                                {GoesThroughProxy(plan), connectCode, static_cast<int>(osError)});
  const bool deadlinePassed = plan.limits.deadlineMs > 0 && totalUs / 1000 + kDeadlineSlackMs >= plan.limits.deadlineMs;
  if (code == CURLE_OPERATION_TIMEDOUT && deadlinePassed) {
    reply.failure = HttpFailure::kDeadline;
    reply.failureText = "the request ran past its overall deadline";
  } else if (cutOff_ == HttpCutOff::kTooSlow) {
    reply.failure = HttpFailure::kTooSlow;
    reply.failureText = "the reply arrived too slowly";
  } else if (cutOff_ == HttpCutOff::kBodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    reply.failure = HttpFailure::kSizeLimit;
    reply.failureText = "the reply was too large";
  } else if (cutOff_ == HttpCutOff::kIdle) {
    reply.failureText = "timed out waiting for the server";
  } else {
    reply.failureText = curlError_[0] != '\0' ? curlError_ : curl_easy_strerror(code);
  }
  reply.body.clear();
  reply.headerLines.clear();
  reply.status = 0;
}

size_t HttpExchange::OnBody(char* data, size_t size, size_t count, void* user) {
  auto* self = static_cast<HttpExchange*>(user);
  const std::size_t limit = self->plan.limits.maxBodyBytes;
  if (limit > 0 && self->reply.body.size() + size * count > limit) {
    // Returning less than was given makes libcurl end the transfer.
    self->cutOff_ = HttpCutOff::kBodyTooLarge;
    return 0;
  }
  self->reply.body.append(data, size * count);
  self->lastActivity_ = Clock::now();
  return size * count;
}

size_t HttpExchange::OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* self = static_cast<HttpExchange*>(user);
  std::string_view line(data, size * count);
  self->lastActivity_ = Clock::now();
  self->headerBytes_ += line.size();
  const std::size_t limit = self->plan.limits.maxBodyBytes;
  if (limit > 0 && self->headerBytes_ > limit) {
    self->cutOff_ = HttpCutOff::kBodyTooLarge;
    return 0;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response begins (after a redirect, a 100 Continue or a proxy's
    // CONNECT reply): only the final response's headers are kept.
    self->reply.headerLines.clear();
  } else if (!line.empty()) {
    self->reply.headerLines.emplace_back(line);
  }
  return size * count;
}

// Cuts a transfer off once nothing has moved for longer than the send or
// receive limit. Connecting is bounded by libcurl's own connect timeout.
int HttpExchange::OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t uploadTotal,
                             curl_off_t uploaded) {
  auto* self = static_cast<HttpExchange*>(user);
  const auto now = Clock::now();
  if (self->TooSlow(now, downloaded)) {
    self->cutOff_ = HttpCutOff::kTooSlow;
    return 1;
  }
  if (!self->transferStarted_) {
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(self->easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer == 0) return 0;
    self->transferStarted_ = true;
    self->lastActivity_ = now;
  }
  if (uploaded != self->lastUploaded_) {
    self->lastUploaded_ = uploaded;
    self->lastActivity_ = now;
  }
  const bool sending = uploadTotal > 0 && uploaded < uploadTotal;
  const int limitMs = sending ? self->plan.timeouts.sendMs : self->plan.timeouts.receiveMs;
  if (limitMs <= 0) return 0;
  if (now - self->lastActivity_ <= std::chrono::milliseconds(limitMs)) return 0;
  self->cutOff_ = HttpCutOff::kIdle;
  return 1;
}

// A waiting server is the idle limit's concern; this one judges only a reply
// that has begun, window by window, so a trickle of bytes that each come
// before the idle limit still ends.
bool HttpExchange::TooSlow(Clock::time_point now, curl_off_t downloaded) {
  const HttpLimits& limits = plan.limits;
  if (limits.lowSpeedBytesPerSec <= 0 || limits.lowSpeedWindowMs <= 0) return false;
  if (!replyStarted_) {
    if (downloaded == 0 && reply.headerLines.empty()) return false;
    replyStarted_ = true;
    windowStart_ = now;
    windowStartBytes_ = downloaded;
    return false;
  }
  const auto window = std::chrono::milliseconds(limits.lowSpeedWindowMs);
  if (now - windowStart_ < window) return false;
  const curl_off_t needed = static_cast<curl_off_t>(limits.lowSpeedBytesPerSec) * limits.lowSpeedWindowMs / 1000;
  if (downloaded - windowStartBytes_ < needed) return true;
  windowStart_ = now;
  windowStartBytes_ = downloaded;
  return false;
}

}  // namespace jdsales
