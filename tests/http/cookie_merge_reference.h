// The cookie merge as first written: each old pair searched for in the whole
// growing list, each merged pair in all pairs kept so far. Its cost grows with
// the square of the cookie count, which is why it was replaced; tests compare
// the program's merge with it, and the cookie benchmark runs it alongside.
#pragma once

#include <string_view>

#include "http/cookie_merge.h"

namespace jdsales::test {

inline Text QuadraticMergeCookies(std::string_view cookies, std::string_view received) {
  const auto prepare = [](std::string_view text) {
    Text prepared = Trim(text);
    if (!prepared.empty() && prepared.back() == ';') prepared += ' ';
    return prepared;
  };
  const auto dropLast = [](Text& text, std::size_t count) {
    text.resize(text.size() > count ? text.size() - count : 0);
  };
  TextList working = SplitText(prepare(received), "; ");
  for (Text& pair : SplitText(prepare(cookies), "; ")) {
    if (!HasCookieName(working, CookieName(pair))) working.push_back(std::move(pair));
  }
  Text merged;
  for (const Text& pair : working) {
    if (pair.size() >= 8 && pair.substr(pair.size() - 8) == "=deleted") continue;
    merged += pair + "; ";
  }
  dropLast(merged, 2);
  TextList taken;
  Text output;
  for (Text& piece : SplitText(merged, "; ")) {
    if (IndexOfText(taken, piece) != -1) continue;
    output += piece + "; ";
    taken.push_back(std::move(piece));
  }
  dropLast(output, 2);
  return output;
}

}  // namespace jdsales::test
