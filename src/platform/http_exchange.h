// One HTTP exchange on a libcurl easy handle, cut into one step per concern
// (redirects, TLS, proxy, credentials, headers, method and body, timeouts,
// reply capture, result). HttpRequest drives a handle with curl_easy_perform;
// an engine over curl's multi interface can drive the same steps:
//
//   HttpExchange exchange;            // plan filled in by the caller
//   exchange.Prepare(easy);           // all the steps below, in order
//   ... curl_easy_perform(easy), or add to a multi handle and wait ...
//   exchange.Finish(easy, code);      // status, failure; handle points nowhere
//
// The exchange must stay alive and in place from Prepare to Finish: libcurl
// keeps pointers to its body, its header lists and its callbacks' data.
//
// This header names libcurl: only the .cpp files that drive a handle (the
// request object, the request engine) include it. Callers describe requests
// with http_plan.h.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_failure.h"
#include "platform/http_plan.h"

namespace jdsales {

// The easy handle's libcurl header lists, freed with this object.
class CurlHeaderList {
 public:
  CurlHeaderList() = default;
  ~CurlHeaderList() { curl_slist_free_all(list_); }
  CurlHeaderList(const CurlHeaderList&) = delete;
  CurlHeaderList& operator=(const CurlHeaderList&) = delete;
  void Append(const std::string& line);
  void Clear();
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// The steps, each setting only the options of its concern. They may be
// called on a freshly reset handle in any order; Prepare calls them all.
namespace http_step {
// URL, allowed protocols, HTTP/1.1 unless the request plan allows HTTP/2 (header
// names reach the caller as the server wrote them), no signals.
void SetTarget(CURL* easy, const HttpRequestPlan& plan);
// Follows at most 10 redirects, never from https down to plain http.
void SetRedirects(CURL* easy, const HttpRequestPlan& plan);
// Certificates are always checked: the system's CA store, plus the extra CA
// file tests set.
void SetTls(CURL* easy);
// The request plan's way out: no proxy at all, the environment's, or the
// named one.
void SetProxy(CURL* easy, const HttpRequestPlan& plan);
void SetCredentials(CURL* easy, const HttpRequestPlan& plan);
// The caller's header lines in order, and nothing of libcurl's own (no
// Accept, Expect or form Content-Type the caller did not set). With a proxy,
// Proxy-Authorization goes to the proxy only. The lists must outlive the
// transfer.
void SetHeaders(CURL* easy, const HttpRequestPlan& plan, CurlHeaderList& serverLines, CurlHeaderList& proxyLines);
// The request method and its body; the request plan's body must outlive the transfer.
void SetMethodAndBody(CURL* easy, const HttpRequestPlan& plan);
}  // namespace http_step

// Maps a finished transfer's code to a failure reason. `idleTimeout`: the
// transfer was cut off by the send or receive limit; `redirects`: how many
// redirects were followed before the failure.
HttpFailure FailureFromCurlCode(CURLcode code, bool idleTimeout, long redirects);

// What a failed transfer tells about the way to the server, beside its code.
struct ConnectFacts {
  bool viaProxy = false;  // the request went (or would have gone) through a proxy
  long connectCode = 0;   // the proxy's answer to CONNECT; 0 when none came
  int osError = 0;        // errno of the last connection attempt
};

// Narrows a failure of FailureFromCurlCode to the proxy's, or to a machine
// without network, where the facts show one.
HttpFailure WayOutFailure(HttpFailure failure, CURLcode code, const ConnectFacts& facts);

// Whether the plan's request leaves through a proxy.
bool GoesThroughProxy(const HttpRequestPlan& plan);

// Which of the exchange's own bounds cut a transfer off.
enum class HttpCutOff { kNone, kIdle, kTooSlow, kBodyTooLarge };

class HttpExchange {
 public:
  HttpExchange() = default;
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  HttpRequestPlan plan;
  HttpReply reply;

  // Empties the reply and applies every step, the timeouts and the reply
  // capture to `easy` (which should be freshly reset).
  void Prepare(CURL* easy);
  // Records the result of the transfer `code` ended and clears the handle's
  // pointers into this exchange. On failure the reply is emptied.
  void Finish(CURL* easy, CURLcode code);

 private:
  using Clock = std::chrono::steady_clock;

  // Connecting is bounded by libcurl; sending and each wait for reply data
  // by the progress callback, which starts counting once the request is
  // on its way.
  void SetTimeouts(CURL* easy);
  void CaptureReply(CURL* easy);

  static size_t OnBody(char* data, size_t size, size_t count, void* user);
  static size_t OnHeaderLine(char* data, size_t size, size_t count, void* user);
  static int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t uploadTotal, curl_off_t uploaded);
  bool TooSlow(Clock::time_point now, curl_off_t downloaded);

  CURL* easy_ = nullptr;
  CurlHeaderList serverLines_;
  CurlHeaderList proxyLines_;
  char curlError_[CURL_ERROR_SIZE] = {};
  HttpCutOff cutOff_ = HttpCutOff::kNone;
  bool transferStarted_ = false;
  std::size_t headerBytes_ = 0;  // every response's header lines, bounded with the body
  // The low-speed window: when it began and how much had arrived by then;
  // it starts with the first byte of the reply.
  bool replyStarted_ = false;
  Clock::time_point windowStart_;
  curl_off_t windowStartBytes_ = 0;
  curl_off_t lastUploaded_ = 0;
  Clock::time_point lastActivity_;
};

}  // namespace jdsales
