#include "cli/shown_text.h"

#include "cli/input_lines.h"

namespace jdsales::cli {
namespace {

void AppendEscape(std::string& shown, const char* prefix, unsigned char code) {
  constexpr char kHex[] = "0123456789abcdef";
  shown += prefix;
  shown += kHex[code >> 4];
  shown += kHex[code & 0xF];
}

// The length of the well-formed UTF-8 character at the start of `text`; 0
// when its first byte starts none.
std::size_t CharacterLength(std::string_view text) {
  const unsigned char c = static_cast<unsigned char>(text.front());
  const std::size_t length = c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
  if (length == 0 || length > text.size() || !IsValidUtf8(text.substr(0, length))) return 0;
  return length;
}

}  // namespace

std::string ShownOnTerminal(std::string_view utf8) {
  std::string shown;
  shown.reserve(utf8.size());
  while (!utf8.empty()) {
    const unsigned char c = static_cast<unsigned char>(utf8.front());
    const std::size_t length = CharacterLength(utf8);
    if (c == '\t' || c == '\r' || c == '\n') {
      shown += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscape(shown, "\\x", c);
    } else if (length == 0) {
      // A byte that starts no character: a terminal in a legacy charset
      // would read 0x9B as a control.
      AppendEscape(shown, "\\x", c);
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[1]) < 0xA0) {
      // U+0080..U+009F, the C1 controls.
      AppendEscape(shown, "\\u00", static_cast<unsigned char>(utf8[1]));
    } else {
      shown.append(utf8.substr(0, length));
    }
    utf8.remove_prefix(length == 0 ? 1 : length);
  }
  return shown;
}

void WriteShown(std::ostream& out, std::string_view utf8) {
  // Printable ASCII and well-formed characters beyond C1 are shown as they are.
  bool asIs = true;
  for (std::size_t i = 0; i < utf8.size() && asIs;) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = CharacterLength(utf8.substr(i));
    asIs = (c >= 0x20 && c != 0x7F && length != 0) &&
           !(length == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0);
    i += length == 0 ? 1 : length;
  }
  if (asIs) {
    out << utf8;
  } else {
    out << ShownOnTerminal(utf8);
  }
}

}  // namespace jdsales::cli
