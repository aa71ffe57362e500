// Fast GBK (code page 936) to UTF-16 decoding.
//
// A table of every GBK character, filled once from iconv on first use, with a
// path for runs of ASCII. It gives exactly what GbkToUtf16 (iconv) gives,
// including the replacement rule: a byte that starts no valid character
// becomes '?' and decoding goes on with the next byte.
#pragma once

#include <string>
#include <string_view>

namespace jdsales {

// Writes the UTF-16 form of `gbk` to `out`, which has room for gbk.size()
// units (a GBK text never decodes to more units than it has bytes), and
// returns the number of units written.
std::size_t DecodeGbk(std::string_view gbk, char16_t* out);

// Replaces `out` with the UTF-16 form of `gbk`.
void DecodeGbk(std::string_view gbk, std::u16string& out);

inline std::u16string DecodeGbk(std::string_view gbk) {
  std::u16string out;
  DecodeGbk(gbk, out);
  return out;
}

}  // namespace jdsales
