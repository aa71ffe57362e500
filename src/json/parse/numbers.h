// Number rules of JSON tokens and the small text-to-number readers the
// document relies on (the behaviours of _wtoi64, StrToIntW and StrToIntExW).
#pragma once

#include <cstdint>
#include <string_view>

namespace jdsales {

// White space as the C run time's readers skip it: space and 9..13.
constexpr bool IsReaderSpace(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }

// Leading white space skipped, an optional sign, then decimal digits up to
// the first other character; 0 when there are none. Values beyond the 64-bit
// range saturate to INT64_MAX / INT64_MIN.
std::int64_t WideToInt64(std::u16string_view text);

// Leading spaces and tabs skipped, an optional sign, then decimal digits up to
// the first other character, in wrapping 32-bit arithmetic; 0 when none.
std::int32_t WideToInt32(std::u16string_view text);

// The value of up to two characters read as hexadecimal digits, as "0x" and
// the characters would read: digits up to the first other character; 0 when
// the first is no hexadecimal digit.
std::uint32_t HexPairValue(char16_t high, char16_t low);

enum class NumberKind { kNone, kInteger, kReal };

// Classifies a token by the number rules: the first character, unless it is
// 32 or less, is '+', '-', a digit or '.'; every later character above 32 is
// a digit, '.', 'e', 'E', '+' or '-'; at most one '.', one 'e'/'E' and one
// sign after the first position. A '.', an exponent or a later sign makes a
// real. The empty token is no number.
NumberKind ClassifyNumber(std::u16string_view token);

// The longest leading part of `text` (after leading white space) that forms a
// decimal floating-point number, as a double; 0 when there is none. Values
// beyond the range of a double give +-infinity, values too small +-0.
double ReadDecimalReal(std::string_view text);

// A real token read from its narrow (code page 936) form, by the same rule:
// "--5", "-." and "-e" hold no number and read as +0.
double ReadRealToken(std::u16string_view token);
// The same for a token already in its narrow form.
double ReadRealNarrow(std::string_view text);

}  // namespace jdsales
