// Text as the program keeps it: GBK (code page 936) bytes in a std::string.
//
// Searching, replacing and splitting step over a GBK double-byte character as
// one unit, so a separator is never found starting at a character's second
// byte (a trail byte can equal ';', '=', '"', '\\' or '[').
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jdsales {

// GBK bytes. Positions here are 0-based byte offsets; npos means "not found".
using Text = std::string;
// A counted byte buffer that may hold zero bytes.
using Bytes = std::string;
using TextList = std::vector<Text>;

inline constexpr std::size_t npos = std::string_view::npos;

// A byte that starts a GBK double-byte character (0x81..0xFE).
constexpr bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Length in bytes of the character starting at `pos` (1 or 2; 1 for a lead
// byte that is the last byte of the text).
std::size_t GbkCharLength(std::string_view text, std::size_t pos);

// The bytes up to the first zero byte (all of them when there is none).
Text TextFromBytes(std::string_view bytes);

// First occurrence of `needle` starting at a character boundary at or after
// `from` (which must itself be a boundary). Empty needle: npos.
std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from = 0);
// The same, with ASCII letters compared case-insensitively (other bytes exact).
std::size_t FindTextIgnoreCase(std::string_view text, std::string_view needle, std::size_t from = 0);

inline bool ContainsText(std::string_view text, std::string_view needle) { return FindText(text, needle) != npos; }
inline bool ContainsTextIgnoreCase(std::string_view text, std::string_view needle) {
  return FindTextIgnoreCase(text, needle) != npos;
}

// ASCII-only case-insensitive equality.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Every occurrence of `from` (found left to right, never inside a double-byte
// character, never overlapping) replaced by `to`. Empty `from`: unchanged.
Text ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
Text ReplaceAllIgnoreCase(std::string_view text, std::string_view from, std::string_view to);

// Splits at every occurrence of `separator`: inner and leading empty pieces are
// kept, a trailing empty piece is dropped, the empty text gives no pieces.
TextList SplitText(std::string_view text, std::string_view separator);

// Removes ASCII spaces and GBK ideographic spaces (A1 A1) at both ends only;
// tabs and line breaks stay.
Text Trim(std::string_view text);

// Text before the first occurrence of `marker` (empty when it does not occur).
Text TextBefore(std::string_view text, std::string_view marker);

// Charset conversion over iconv. Characters the target cannot hold and bytes
// the source cannot decode become '?' (U+003F) and conversion goes on.
Text Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);
std::u16string GbkToUtf16(std::string_view gbk);
Text Utf16ToGbk(std::u16string_view utf16);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Converts between any two charsets iconv knows ("UTF-8", "GBK", "CP936",
// "UTF-16LE", ...) with the replacement rule above. Returns false, leaving
// `out` empty, when either charset name is unknown.
bool ConvertBytes(std::string_view in, const char* fromCharset, const char* toCharset, std::string& out);

}  // namespace jdsales
