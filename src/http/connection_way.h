// Whether a server takes several requests at once on one connection
// (HTTP/2) or one at a time (HTTP/1.1), as its connections tell.
//
// The engine asks libcurl to wait for a connection that may multiplex
// (CURLOPT_PIPEWAIT) only where the server is known to: a transfer that
// waits on a connection which turns out to be HTTP/1.1 is not woken again
// until some transfer ends (libcurl 8.x), so a host speaking HTTP/1.1 would
// see fewer requests at once than asked for.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace jdsales {

// scheme://host:port of a URL, lower case, with the default port filled
// in; empty when the URL cannot be read.
std::string OriginOf(const std::string& url);

// Whether the connection `easy` uses right now multiplexes, from the ALPN
// protocol its TLS handshake settled on; nothing when that cannot be told
// (no TLS yet, or a TLS library other than OpenSSL).
std::optional<bool> MultiplexesPerHandshake(CURL* easy);

// The same, from the HTTP version of a finished transfer's reply; nothing
// when no reply came.
std::optional<bool> MultiplexesPerReply(CURL* easy);

}  // namespace jdsales
