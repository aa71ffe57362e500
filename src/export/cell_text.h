// Text rules shared by the csv and xlsx writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace jdsales::export_text {

// `text` as valid UTF-8: every byte that does not start a well-formed
// sequence, and every NUL, becomes U+FFFD. Outside input (a pasted line, a
// file in another charset) must not make the saved file unreadable.
std::string ValidUtf8(std::string_view text);

// Columns the text takes on screen: 2 for East Asian wide characters, 1 for
// the rest. `text` must be valid UTF-8.
std::size_t DisplayWidth(std::string_view text);

// The first `count` characters of valid UTF-8 `text` (all of it when shorter).
std::string_view FirstCharacters(std::string_view text, std::size_t count);

// Spreadsheets hold numbers as doubles: beyond 15 digits they drop digits.
inline constexpr std::int64_t kLargestExactFigure = 999'999'999'999'999;
bool FitsSpreadsheetNumber(std::int64_t figure);

}  // namespace jdsales::export_text
