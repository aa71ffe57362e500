// The process-wide libcurl state behind every HttpRequest: the one share of
// connections, TLS sessions and DNS answers, and the extra CA file tests set.
#pragma once

#include <curl/curl.h>

#include <string>

namespace jdsales {

// The share every request handle joins (initialises libcurl on first use);
// nullptr when libcurl could not make one, in which case requests still work
// but each pays its own connection.
CURLSH* SharedCurlState();

// The extra CA file of SetExtraCaFileForTests (empty: none).
std::string ExtraCaFile();

}  // namespace jdsales
