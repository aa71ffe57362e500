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
std::optional<Bytes> DecodeContent(std::string_view body, std::string_view contentEncoding);

}  // namespace jdsales
