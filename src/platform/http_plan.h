// A request to send and the reply it got, as plain values: what callers of
// the request engine and the request object build and read, with nothing of
// libcurl in them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/http_failure.h"
#include "platform/http_limits.h"
#include "platform/http_proxy.h"
#include "platform/text.h"

namespace jdsales {

// Milliseconds per phase; 0 means no limit.
struct HttpTimeouts {
  int resolveMs = 0;
  int connectMs = 60000;
  int sendMs = 30000;
  int receiveMs = 30000;
};

// What one request asks for.
struct HttpRequestPlan {
  std::string method = "GET";
  std::string url;
  std::string scheme;  // "http" or "https": where redirects may lead
  // Header lines in send order; a blank value goes out as an empty header.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool followRedirects = true;
  HttpProxy proxy;  // directly unless the caller chooses otherwise
  HttpTimeouts timeouts;
  HttpLimits limits;
  // Offers HTTP/2 over TLS (header names then arrive in lower case); the
  // request object keeps to HTTP/1.1 so names reach callers as written.
  bool allowHttp2 = false;
  bool hasCredentials = false;
  bool credentialsForProxy = true;
  std::string user;
  std::string password;
};

// The reply of the final response, and why there is none.
struct HttpReply {
  Bytes body;
  std::vector<std::string> headerLines;  // without the status line or CR LF
  int status = 0;                        // 0 when there is no reply
  HttpFailure failure = HttpFailure::kNone;
  std::string failureText;  // libcurl's message (ASCII), for logs
};

}  // namespace jdsales
