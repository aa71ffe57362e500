// Re-encoding reply bytes between charsets (the reply's UTF-8 into the
// program's GBK).
#pragma once

#include <optional>
#include <string_view>

#include "platform/text.h"

namespace jdsales {

// `input` decoded in `sourceCharset` and encoded in `targetCharset` (iconv
// names; an empty name means the default). A character the target cannot hold
// and undecodable input become '?' and conversion goes on. With `skipBytes`,
// that many leading bytes of the encoded result are left out. An unknown
// charset name gives empty bytes. A UTF-8 byte-order mark at the start of
// UTF-8 input is dropped.
Bytes ConvertCharset(std::string_view input, std::string_view sourceCharset = "UTF-8",
                     std::string_view targetCharset = "GBK", std::optional<std::size_t> skipBytes = std::nullopt);

}  // namespace jdsales
