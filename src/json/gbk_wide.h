// The document's two text encodings at its boundary: GBK outside, UTF-16
// inside.
#pragma once

#include <string>
#include <string_view>

#include "platform/gbk_decode.h"
#include "platform/text.h"

namespace jdsales {

// The UTF-16 form of a GBK text, which ends at its first zero byte as
// zero-terminated text does.
inline std::u16string WideFromGbk(std::string_view gbk) {
  const std::size_t zero = gbk.find('\0');
  if (zero != std::string_view::npos) gbk = gbk.substr(0, zero);
  return DecodeGbk(gbk);
}

// The GBK form of a UTF-16 text; characters GBK cannot hold become '?'.
inline std::string GbkFromWide(std::u16string_view wide) { return Utf16ToGbk(wide); }

}  // namespace jdsales
