// Undoing a reply body's content encoding (gzip, deflate, br).
#pragma once

#include <optional>
#include <string_view>

#include "platform/text.h"

namespace jdsales {

// The decoded content of a gzip stream; several members decode as one. Stops
// at the first error or at a cut, keeping what was decoded before it.
Bytes GzipDecompress(std::string_view input);

// The same, telling whether the stream was whole: every member ended properly
// and no byte follows the last one.
bool DecodeGzip(std::string_view input, Bytes& output);

// `body` with the content codings of a Content-Encoding value undone (the
// value may list several, applied in order; "identity" and the empty value
// leave the body as it stands). Knows gzip (and x-gzip), deflate (the zlib
// format) and br. Nothing for an unknown coding or a body that does not
// decode whole.
// Bounded by the default DecodeLimits.
std::optional<Bytes> DecodeContent(std::string_view body, std::string_view contentEncoding);

// What undoing a reply's codings may cost. A real reply decodes to a few
// hundred bytes through at most one coding; a small body that decodes to
// gigabytes, or codings stacked on codings, is an attack.
struct DecodeLimits {
  std::size_t maxDecodedBytes = std::size_t{8} << 20;  // after each coding
  int maxCodings = 2;
};

enum class DecodeStatus {
  kDecoded,
  kUndecodable,     // an unknown coding, or a stream that is not whole
  kTooManyCodings,  // more codings listed than the limits allow
  kTooLarge,        // a coding decoded past maxDecodedBytes (decoding stops there)
};

// DecodeContent with its reasons: `content` holds the decoded body only
// with kDecoded.
DecodeStatus DecodeContentBounded(std::string_view body, std::string_view contentEncoding, Bytes& content,
                                  const DecodeLimits& limits = {});

}  // namespace jdsales
