// Why an HTTP request got no reply, in terms a caller can act on and show,
// independent of libcurl's codes and English messages.
#pragma once

namespace jdsales {

enum class HttpFailure {
  kNone,            // a reply arrived (whatever its status)
  kInvalidRequest,  // not opened, or a URL libcurl would not take
  kTimeout,         // connecting, sending or waiting for reply data ran out
  kNoNetwork,       // the name did not resolve, or no route leads to the server
  kConnect,         // the server refused the connection or could not be reached
  kProxyAuth,       // the proxy asked for credentials (407) it did not accept
  kProxyRefused,    // the proxy could not be reached, or would not open the way
  kConnectionLost,  // the connection broke or closed before a whole reply
  kCertificate,     // the server's certificate was not trusted
  kTls,             // the TLS handshake or channel failed otherwise
  kProtocol,        // the reply was not HTTP that could be read
  kRedirect,        // too many redirects, or one that may not be followed
  kSizeLimit,       // the reply was larger than allowed
  kDeadline,        // the whole request took longer than its overall limit
  kTooSlow,         // the reply arrived slower than the lowest speed allowed
  kCancelled,       // the caller stopped the request
  kOutOfMemory,     // memory ran out during the transfer
  kOther,           // any other libcurl failure
};

}  // namespace jdsales
