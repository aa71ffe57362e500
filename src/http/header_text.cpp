#include "http/header_text.h"

namespace jdsales {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

bool IsLowerAscii(char c) { return c >= 'a' && c <= 'z'; }

char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with the letters of its single-byte characters lower-cased;
// double-byte characters stay whole, so every character keeps its position.
Text LowerAsciiCharacters(std::string_view text) {
  Text lowered(text);
  for (std::size_t pos = 0; pos < lowered.size(); pos += GbkCharLength(lowered, pos)) {
    lowered[pos] = ToLowerAscii(lowered[pos]);
  }
  return lowered;
}

// Whether a lower-case ASCII key occurs in `lowered` starting at a character
// boundary: what FindTextIgnoreCase answers, with a plain byte search for
// the candidates since this runs on every request.
bool ContainsLoweredKey(std::string_view lowered, std::string_view key) {
  std::size_t boundary = 0;
  for (std::size_t pos = lowered.find(key); pos != npos; pos = lowered.find(key, pos + 1)) {
    while (boundary < pos) boundary += GbkCharLength(lowered, boundary);
    if (boundary == pos) return true;
  }
  return false;
}

}  // namespace

Text CapitaliseFirst(std::string_view text) {
  Text result(text);
  if (!result.empty() && IsLowerAscii(result[0])) result[0] = static_cast<char>(result[0] - 'a' + 'A');
  return result;
}

Text HeaderLineName(std::string_view line) {
  std::size_t colon = FindText(line, ":");
  if (colon == npos) return {};
  return Trim(line.substr(0, colon));
}

Text HeaderLineValue(std::string_view line) {
  std::size_t colon = FindText(line, ":");
  if (colon == npos) return {};
  return Trim(line.substr(colon + 1));
}

Text NormaliseHeaderText(std::string_view text) {
  Text output;
  for (const Text& line : SplitText(text, kLineBreak)) {
    std::size_t colon = FindText(line, ":");
    if (colon == npos) continue;
    // Character by character, so the trail byte of a double-byte character
    // is never taken for a letter.
    Text name;
    bool startsWord = true;
    for (std::size_t pos = 0; pos < colon;) {
      std::size_t length = GbkCharLength(line, pos);
      std::string_view character(line.data() + pos, length);
      name += startsWord ? CapitaliseFirst(character) : Text(character);
      startsWord = character == "-";
      pos += length;
    }
    output += name;
    output.append(line, colon);
    output += kLineBreak;
  }
  if (!output.empty()) output.resize(output.size() - kLineBreak.size());
  return output;
}

Text AddDefaultHeaders(std::string_view headerText, std::string_view url, bool isPost) {
  struct DefaultLine {
    std::string_view key;
    Text line;
    bool checked;
  };
  const DefaultLine defaults[] = {
      {"Accept:", "\r\nAccept: */*", true},
      {"Referer:", "\r\nReferer: " + Text(url), true},
      {"Accept-Language:", "\r\nAccept-Language: zh-cn", true},
      {"User-Agent:", "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", true},
      {"Content-Type:", "\r\nContent-Type: application/x-www-form-urlencoded", isPost},
  };
  Text working(headerText);
  Text lowered = LowerAsciiCharacters(working);
  for (const auto& d : defaults) {
    if (!d.checked || ContainsLoweredKey(lowered, LowerAsciiCharacters(d.key))) continue;
    working += d.line;
    lowered += LowerAsciiCharacters(d.line);
  }
  return working;
}

}  // namespace jdsales
