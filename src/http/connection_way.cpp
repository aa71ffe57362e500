/*
 * Builds a key that names a server, and reads from a transfer whether that server multiplexes:
 * from the TLS handshake once the connection is up, or from the reply's HTTP version afterwards.
 * Both readings return nullopt when libcurl has no answer, which keeps "unknown" apart from "one
 * at a time".
 */
#include "http/connection_way.h"

#include <openssl/ssl.h>

#include <memory>

namespace jdsales {

std::string OriginOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  auto part = [&](CURLUPart which, unsigned int flags) {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK || text == nullptr) return std::string();
    std::string value(text);
    curl_free(text);
    return value;
  };
  const std::string scheme = part(CURLUPART_SCHEME, 0);
  const std::string host = part(CURLUPART_HOST, 0);
  // An https URL without a port and one that spells out 443 must give the same origin.
  const std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (scheme.empty() || host.empty()) return {};
  std::string origin = scheme + "://" + host + ":" + port;
  for (char& c : origin) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return origin;
}

std::optional<bool> MultiplexesPerHandshake(CURL* easy) {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr) return std::nullopt;
  if (info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) return std::nullopt;
  // ALPN names are counted bytes without a terminating zero, hence the check of length before the
  // bytes.
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(static_cast<SSL*>(info->internals), &protocol, &length);
  // No ALPN at all is a server that only knows HTTP/1.1.
  return length == 2 && protocol[0] == 'h' && protocol[1] == '2';
}

std::optional<bool> MultiplexesPerReply(CURL* easy) {
  long version = 0;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) != CURLE_OK || version == 0) return std::nullopt;
  // libcurl's version constants rise with the protocol, so HTTP/3 counts as multiplexing too.
  return version >= CURL_HTTP_VERSION_2_0;
}

}  // namespace jdsales
