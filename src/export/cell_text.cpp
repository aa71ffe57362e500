/*
 * Cleans and measures UTF-8 text for the file writers. Each text function walks its input one
 * character at a time by SequenceLength, and steps over a single byte where no well-formed
 * sequence starts, so the walk always moves on. ValidUtf8 belongs before the other two, which
 * expect text that is already valid.
 */
#include "export/cell_text.h"

namespace jdsales::export_text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 if none.
std::size_t SequenceLength(std::string_view s) {
  // `s` must not be empty, because its first byte is read at once.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Some lead bytes narrow this range. After ED the upper limit is 9F, so ED A0 80, a surrogate,
  // gives 0.
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (s.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// `length` must be what SequenceLength found, or 1 for a stray byte. E4 B8 AD gives 4 << 12, 38 <<
// 6 and 2D, in hex, which together are U+4E2D.
char32_t Decode(std::string_view s, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

// The East Asian Wide and Fullwidth blocks a seller's text meets: CJK, kana,
// Hangul, full-width forms and CJK punctuation.
bool IsWide(char32_t c) {
  // Half-width katakana, from U+FF61 on, lie outside these ranges and so take one column.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t length = SequenceLength(text);
    // NUL is well-formed UTF-8, so it needs its own test. Bad input is replaced byte by byte: E4
    // B8 followed by "A" becomes two replacement characters and the "A".
    if (length == 0 || text[0] == '\0') {
      out += kReplacement;
      length = 1;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    std::size_t length = SequenceLength(text);
    if (length == 0) length = 1;
    width += IsWide(Decode(text, length)) ? 2 : 1;
    text.remove_prefix(length);
  }
  return width;
}

// Counts code points, not screen columns. The result points into the caller's text and is valid
// only as long as that is; the cut never falls inside a well-formed character.
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    std::size_t length = SequenceLength(text.substr(at));
    at += length == 0 ? 1 : length;
  }
  return text.substr(0, at);
}

// The limit holds for both signs and is itself included: 999,999,999,999,999 fits and one more
// does not.
bool FitsSpreadsheetNumber(std::int64_t figure) {
  return figure >= -kLargestExactFigure && figure <= kLargestExactFigure;
}

}  // namespace jdsales::export_text
