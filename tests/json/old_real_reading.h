// The reading a real had when it went straight to std::from_chars: the text
// after one sign through from_chars, and ReadDecimalReal where that fails.
// The reference the fast reader is held to, and timed against.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

#include "json/parse/numbers.h"

namespace jdsales::test {

inline double FromCharsReading(std::string_view text) {
  const std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (start < text.size() && ((text[start] >= '0' && text[start] <= '9') || text[start] == '.')) {
    double value = 0.0;
    const auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (result.ec == std::errc()) return text[0] == '-' ? -value : value;
  }
  return ReadDecimalReal(text);
}

}  // namespace jdsales::test
