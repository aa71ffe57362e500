#include "json/parse/unescape.h"

#include "json/parse/numbers.h"

namespace jdsales {

// One pass with a read and a write position: every escape is at least as long
// as what replaces it, so the text is rewritten in place without moving the
// rest of it for each escape.
std::size_t UnescapeText(char16_t* text, std::size_t length, bool decodeEscapes) {
  std::size_t read = 0;
  std::size_t write = 0;
  while (read < length) {
    const char16_t c = text[read];
    if (c != u'\\' || read + 1 >= length) {
      text[write++] = c;
      ++read;
      continue;
    }
    const char16_t next = text[read + 1];
    switch (next) {
      case u'"':
      case u'\\':
      case u'/':
        text[write++] = next;
        read += 2;
        break;
      case u'b':
        text[write++] = 8;
        read += 2;
        break;
      case u't':
        text[write++] = 9;
        read += 2;
        break;
      case u'r':
        text[write++] = 13;
        read += 2;
        break;
      case u'f':
        text[write++] = 12;
        read += 2;
        break;
      case u'n':
        if (write > 0 && text[write - 1] != u'\r') text[write++] = 13;
        text[write++] = 10;
        read += 2;
        break;
      case u'u':
        if (decodeEscapes && read + 5 < length) {
          const std::uint32_t high = HexPairValue(text[read + 2], text[read + 3]);
          const std::uint32_t low = HexPairValue(text[read + 4], text[read + 5]);
          text[write++] = static_cast<char16_t>((high << 8) | low);
          read += 6;
          break;
        }
        [[fallthrough]];
      default:
        // Left as it is; the character after the backslash is read normally.
        text[write++] = c;
        ++read;
        break;
    }
  }
  if (write < length) text[write] = u'\0';
  return write;
}

}  // namespace jdsales
