// The process-wide libcurl state behind every HttpRequest: the one share of
// connections, TLS sessions and DNS answers, the idle easy handles kept for
// the next request, and the extra trusted CA file.
#pragma once

#include <curl/curl.h>

#include <mutex>
#include <string>

namespace jdsales {

// An easy handle for one request object, joined to the process-wide share:
// an idle one when there is one (it keeps its internal event loop, sparing
// the system calls of making one per request), else a new one; nullptr when
// libcurl cannot make one. Without a share (libcurl could not make one)
// requests still work, each paying its own connection.
CURL* TakeEasyHandle();
// Gives a handle back once its request object is done with it. Its options
// are reset here, so nothing points into the old request's memory.
void ReturnEasyHandle(CURL* easy);

// The CA file trusted beside the system's store (empty: none), as
// TrustExtraCaFile set it.
struct ExtraTrust {
  std::mutex mutex;
  std::string caFile;
};
ExtraTrust& ProcessExtraTrust();
std::string ExtraCaFile();

}  // namespace jdsales
