#include "json/parse/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace jdsales {

namespace {

constexpr bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

std::int64_t WideToInt64(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsReaderSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Accumulate as a negative number so that INT64_MIN is reachable.
  std::int64_t value = 0;
  bool overflow = false;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const int digit = text[i] - u'0';
    if (overflow) continue;
    if (value < (kMin + digit) / 10) {
      overflow = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (overflow) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
  if (negative) return value;
  return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

std::int32_t WideToInt32(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::uint32_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10u + static_cast<std::uint32_t>(text[i] - u'0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::uint32_t HexPairValue(char16_t high, char16_t low) {
  const int first = HexDigitValue(high);
  if (first < 0) return 0;
  const int second = HexDigitValue(low);
  return second < 0 ? static_cast<std::uint32_t>(first) : static_cast<std::uint32_t>(first * 16 + second);
}

NumberKind ClassifyNumber(std::u16string_view token) {
  if (token.empty()) return NumberKind::kNone;
  const char16_t first = token[0];
  if (first > 32 && !(first == u'+' || first == u'-' || first == u'.' || IsDigit(first))) return NumberKind::kNone;
  int dots = first == u'.' ? 1 : 0;
  int exponents = 0;
  int laterSigns = 0;
  const char16_t* const end = token.data() + token.size();
  for (const char16_t* p = token.data() + 1; p < end; ++p) {
    const char16_t c = *p;
    // Digits and white space are by far the most common: one range test.
    if (static_cast<char16_t>(c - u'0') <= 9 || c <= 32) continue;
    switch (c) {
      case u'.':
        ++dots;
        break;
      case u'e':
      case u'E':
        ++exponents;
        break;
      case u'+':
      case u'-':
        ++laterSigns;
        break;
      default:
        return NumberKind::kNone;
    }
  }
  if (dots > 1 || exponents > 1 || laterSigns > 1) return NumberKind::kNone;
  return dots || exponents || laterSigns ? NumberKind::kReal : NumberKind::kInteger;
}

double ReadDecimalReal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsReaderSpace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  // Mantissa: digits with at most one decimal point, at least one digit.
  std::size_t digits = 0;
  long long firstSignificant = -1;  // index among integer digits of the first non-zero one
  long long integerDigits = 0;
  bool sawPoint = false;
  long long leadingFractionZeros = 0;
  bool significantSeen = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      if (!sawPoint) ++integerDigits;
      if (c != '0' && !significantSeen) {
        significantSeen = true;
        firstSignificant = sawPoint ? -1 : integerDigits;
      }
      if (sawPoint && !significantSeen) ++leadingFractionZeros;
    } else if (c == '.' && !sawPoint) {
      sawPoint = true;
    } else {
      break;
    }
  }
  if (digits == 0) return 0.0;
  std::size_t end = i;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool exponentNegative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponentNegative = text[j++] == '-';
    const std::size_t exponentDigits = j;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) {
      if (exponent < 100000000) exponent = exponent * 10 + (text[j] - '0');
    }
    if (j > exponentDigits) {
      end = j;
      if (exponentNegative) exponent = -exponent;
    } else {
      exponent = 0;
    }
  }
  double value = 0.0;
  const auto result = std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal magnitude.
    long long magnitude = exponent;
    if (firstSignificant > 0) {
      magnitude += integerDigits - firstSignificant + 1;
    } else {
      magnitude -= leadingFractionZeros;
    }
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

double ReadRealToken(std::u16string_view token) {
  // A real token holds only characters of the ASCII range, where the code
  // page 936 form of each UTF-16 unit is its low byte; anything else cannot
  // be part of a number and ends it.
  char buffer[128];
  std::string heapBuffer;
  char* narrow = buffer;
  if (token.size() > sizeof buffer) {
    heapBuffer.resize(token.size());
    narrow = heapBuffer.data();
  }
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char16_t c = token[i];
    narrow[i] = c < 0x80 ? static_cast<char>(c) : '?';
  }
  return ReadRealNarrow(std::string_view(narrow, token.size()));
}

double ReadRealNarrow(std::string_view text) {
  // The usual token is an optional sign then a digit or a point: from_chars
  // then takes the same longest leading number. It must not see a second
  // sign (it takes a '-' of its own) nor "inf" or "nan"; those, and a sign
  // or point with no digit after it, go the long way, which reads them as 0.
  std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (start < text.size() && (IsDigit(static_cast<char16_t>(text[start])) || text[start] == '.')) {
    double value = 0.0;
    const auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (result.ec == std::errc()) return text[0] == '-' ? -value : value;
  }
  return ReadDecimalReal(text);
}

}  // namespace jdsales
