#include "platform/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>

#include "platform/http_share.h"

namespace jdsales {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;

bool HasLineBreakOrZero(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

// The scheme of an absolute http or https URL with a host, lower case; empty
// for anything else.
std::string HttpScheme(std::string_view url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return {};
  std::string result;
  std::string text(url);
  if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0] != '\0') {
      std::string s(scheme);
      if (s == "http" || s == "https") result = s;
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return result;
}

class HeaderSlist {
 public:
  HeaderSlist() = default;
  ~HeaderSlist() { curl_slist_free_all(list_); }
  HeaderSlist(const HeaderSlist&) = delete;
  HeaderSlist& operator=(const HeaderSlist&) = delete;
  void Append(const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list_, line.c_str())) list_ = grown;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

}  // namespace

struct HttpRequest::State {
  CURL* easy = nullptr;

  // Kept across Open calls, as the request object keeps them.
  int resolveMs = 0;
  int connectMs = 60000;
  int sendMs = 30000;
  int receiveMs = 30000;
  bool useProxy = false;
  std::string proxy;
  bool followRedirects = true;

  // The prepared request.
  bool opened = false;
  std::string method;
  std::string url;
  std::string scheme;
  std::vector<std::pair<std::string, std::string>> headers;
  bool hasCredentials = false;
  int credentialTarget = kCredentialsForProxy;
  std::string user;
  std::string password;
  std::string body;

  // The reply.
  Bytes responseBody;
  std::vector<std::string> responseHeaderLines;
  int status = 0;
  std::string failure;  // why the last Send got no reply
  char curlError[CURL_ERROR_SIZE] = {};
  bool idleTimeout = false;

  // Transfer bookkeeping for the per-phase idle limits.
  Clock::time_point lastActivity;
  curl_off_t lastUploaded = 0;
  bool transferStarted = false;

  // libcurl callbacks; `user` is the State.
  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<State*>(user);
    state->responseBody.append(data, size * count);
    state->lastActivity = Clock::now();
    return size * count;
  }

  static size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<State*>(user);
    std::string_view line(data, size * count);
    state->lastActivity = Clock::now();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      // A new response begins (after a redirect, a 100 Continue or a proxy's
      // CONNECT reply): only the final response's headers are kept.
      state->responseHeaderLines.clear();
    } else if (!line.empty()) {
      state->responseHeaderLines.emplace_back(line);
    }
    return size * count;
  }

  // Cuts a transfer off once nothing has moved for longer than the send or
  // receive limit. Connecting is bounded by curl's own connect timeout.
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* state = static_cast<State*>(user);
    auto now = Clock::now();
    if (!state->transferStarted) {
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(state->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      if (pretransfer == 0) return 0;
      state->transferStarted = true;
      state->lastActivity = now;
    }
    if (uploaded != state->lastUploaded) {
      state->lastUploaded = uploaded;
      state->lastActivity = now;
    }
    bool sending = uploadTotal > 0 && uploaded < uploadTotal;
    int limitMs = sending ? state->sendMs : state->receiveMs;
    if (limitMs <= 0) return 0;
    state->idleTimeout = now - state->lastActivity > std::chrono::milliseconds(limitMs);
    return state->idleTimeout ? 1 : 0;
  }
};

std::shared_ptr<HttpRequest> HttpRequest::Create() {
  auto state = std::make_unique<State>();
  state->easy = TakeEasyHandle();
  if (state->easy == nullptr) return nullptr;
  return std::shared_ptr<HttpRequest>(new HttpRequest(std::move(state)));
}

HttpRequest::HttpRequest(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpRequest::~HttpRequest() { ReturnEasyHandle(state_->easy); }

bool HttpRequest::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  if (resolveMs < 0 || connectMs < 0 || sendMs < 0 || receiveMs < 0) return false;
  state_->resolveMs = resolveMs;
  state_->connectMs = connectMs;
  state_->sendMs = sendMs;
  state_->receiveMs = receiveMs;
  return true;
}

bool HttpRequest::SetProxy(int setting, std::string_view proxyServer) {
  if (setting == kProxyDefault || setting == kProxyDirect) {
    state_->useProxy = false;
    state_->proxy.clear();
    return true;
  }
  if (setting != kProxyNamed || proxyServer.empty() || HasLineBreakOrZero(proxyServer)) return false;
  state_->useProxy = true;
  state_->proxy = std::string(proxyServer);
  return true;
}

bool HttpRequest::Open(std::string_view method, std::string_view url, bool async) {
  if (async || method.empty() || method.find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string_view::npos)
    return false;
  std::string scheme = HttpScheme(url);
  if (scheme.empty()) return false;
  State& s = *state_;
  s.opened = true;
  s.method = std::string(method);
  s.url = std::string(url);
  s.scheme = scheme;
  s.headers.clear();
  s.hasCredentials = false;
  s.user.clear();
  s.password.clear();
  s.responseBody.clear();
  s.responseHeaderLines.clear();
  s.status = 0;
  return true;
}

bool HttpRequest::SetOption(int index, bool value) {
  if (index != kOptionEnableRedirects) return false;
  state_->followRedirects = value;
  return true;
}

bool HttpRequest::SetCredentials(std::string_view user, std::string_view password, int target) {
  if (!state_->opened) return false;
  if (target != kCredentialsForServer && target != kCredentialsForProxy) return false;
  if (HasLineBreakOrZero(user) || HasLineBreakOrZero(password)) return false;
  state_->hasCredentials = true;
  state_->credentialTarget = target;
  state_->user = std::string(user);
  state_->password = std::string(password);
  return true;
}

bool HttpRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (!state_->opened || name.empty() || HasLineBreakOrZero(name) || HasLineBreakOrZero(value) ||
      name.find(':') != std::string_view::npos)
    return false;
  state_->headers.emplace_back(name, value);
  return true;
}

bool HttpRequest::SendText(std::string_view text) {
  if (IsAscii(text)) return Perform(text);
  return Perform(GbkToUtf8(text));
}

bool HttpRequest::SendBytes(std::string_view bytes) { return Perform(bytes); }

bool HttpRequest::Perform(std::string_view body) {
  State& s = *state_;
  s.responseBody.clear();
  s.responseHeaderLines.clear();
  s.status = 0;
  s.failure.clear();
  if (!s.opened) {
    s.failure = "request not opened";
    return false;
  }
  s.body = std::string(body);

  CURL* easy = s.easy;
  curl_easy_reset(easy);  // keeps the share the handle joined when it was made
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_URL, s.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));

  // Redirects as the request object follows them: never from https down to
  // plain http.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, s.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, s.scheme == "https" ? "https" : "http,https");

  std::string extraCa = ExtraCaFile();
  if (!extraCa.empty()) {
    // The extra file is read next to the system's CA folder, so both are
    // trusted.
    curl_easy_setopt(easy, CURLOPT_CAINFO, extraCa.c_str());
    if (const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW); info->capath != nullptr)
      curl_easy_setopt(easy, CURLOPT_CAPATH, info->capath);
  }
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);

  // Only the proxy this object was given: never one from the environment.
  curl_easy_setopt(easy, CURLOPT_PROXY, s.useProxy ? s.proxy.c_str() : "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");

  if (s.hasCredentials) {
    if (s.credentialTarget == kCredentialsForProxy) {
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, s.user.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, s.password.c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    } else {
      curl_easy_setopt(easy, CURLOPT_USERNAME, s.user.c_str());
      curl_easy_setopt(easy, CURLOPT_PASSWORD, s.password.c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
  }

  // Header lines in call order. curl's "Name;" form sends an empty value.
  HeaderSlist serverHeaders;
  HeaderSlist proxyHeaders;
  bool callerSetAccept = false;
  bool callerSetExpect = false;
  for (const auto& [name, value] : s.headers) {
    std::string line = IsBlank(value) ? name + ";" : name + ": " + value;
    if (s.useProxy && EqualsIgnoreCase(name, "Proxy-Authorization")) {
      proxyHeaders.Append(line);
      continue;
    }
    callerSetAccept = callerSetAccept || EqualsIgnoreCase(name, "Accept");
    callerSetExpect = callerSetExpect || EqualsIgnoreCase(name, "Expect");
    serverHeaders.Append(line);
  }
  // Send only what the caller set, not curl's own Accept or Expect lines.
  if (!callerSetAccept) serverHeaders.Append("Accept:");
  if (!callerSetExpect) serverHeaders.Append("Expect:");
  curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, serverHeaders.get());
  curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxyHeaders.get());

  // Method and body.
  bool sendsBody = !s.body.empty() || s.method == "POST" || s.method == "PUT";
  if (s.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (sendsBody) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, s.body.data());
    if (s.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, s.method.c_str());
  } else if (s.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, s.method.c_str());
  }

  // Timeouts: connecting (with name resolution and the TLS handshake) by
  // curl; sending and each wait for reply data by the progress callback.
  long connectLimit = static_cast<long>(s.resolveMs) + static_cast<long>(s.connectMs);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectLimit);
  s.transferStarted = false;
  s.idleTimeout = false;
  s.curlError[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, s.curlError);
  s.lastUploaded = 0;
  s.lastActivity = Clock::now();
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &State::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &s);

  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::OnHeaderLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &s);

  CURLcode result = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // The lists and the body die with this call: curl must not keep pointers.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXYHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  if (result != CURLE_OK) {
    if (s.idleTimeout) {
      s.failure = "timed out waiting for the server";
    } else {
      s.failure = s.curlError[0] != '\0' ? s.curlError : curl_easy_strerror(result);
    }
    s.responseBody.clear();
    s.responseHeaderLines.clear();
    s.status = 0;
    return false;
  }
  s.status = static_cast<int>(status);
  return true;
}

Bytes HttpRequest::ResponseBody() const { return state_->responseBody; }

Text HttpRequest::GetAllResponseHeaders() const {
  Text all;
  for (const auto& line : state_->responseHeaderLines) {
    if (!all.empty()) all += "\r\n";
    all += line;
  }
  return all;
}

int HttpRequest::Status() const { return state_->status; }

std::string HttpRequest::FailureReason() const { return state_->failure; }

}  // namespace jdsales
