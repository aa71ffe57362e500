// Number rules, the small text-to-number readers and string unescaping.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/old_real_reading.h"
#include "json/parse/numbers.h"
#include "json/parse/unescape.h"
#include "platform/text.h"

namespace jdsales {
namespace {

TEST(NumbersTest, WideToInt64ReadsALeadingDecimalNumber) {
  struct Case {
    std::u16string text;
    std::int64_t value;
  };
  const Case cases[] = {
      {u"12345", 12345},
      {u"  \t\n-17x", -17},
      {u"+8", 8},
      {u"007", 7},
      {u"", 0},
      {u"-", 0},
      {u"x1", 0},
      {u"1 2", 1},
      {u"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {u"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {u"9223372036854775808", std::numeric_limits<std::int64_t>::max()},
      {u"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
      {u"1.9", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(WideToInt64(c.text), c.value) << Utf16ToUtf8(c.text);
}

TEST(NumbersTest, WideToInt32AndHexPairs) {
  EXPECT_EQ(WideToInt32(u"12"), 12);
  EXPECT_EQ(WideToInt32(u" -3]"), -3);
  EXPECT_EQ(WideToInt32(u"x"), 0);
  EXPECT_EQ(WideToInt32(u""), 0);
  EXPECT_EQ(HexPairValue(u'4', u'1'), 0x41u);
  EXPECT_EQ(HexPairValue(u'f', u'F'), 0xFFu);
  EXPECT_EQ(HexPairValue(u'A', u'z'), 0xAu);
  EXPECT_EQ(HexPairValue(u'z', u'1'), 0u);
}

TEST(NumbersTest, ClassifiesTokens) {
  struct Case {
    std::u16string token;
    NumberKind kind;
  };
  const Case cases[] = {
      {u"-7", NumberKind::kInteger}, {u"+7", NumberKind::kInteger},  {u"007", NumberKind::kInteger},
      {u"-", NumberKind::kInteger},  {u".5", NumberKind::kReal},     {u"5.", NumberKind::kReal},
      {u"1e3", NumberKind::kReal},   {u"1E+3", NumberKind::kReal},   {u"1-", NumberKind::kReal},
      {u"1 ", NumberKind::kInteger}, {u"", NumberKind::kNone},       {u"1.2.3", NumberKind::kNone},
      {u"1e2e3", NumberKind::kNone}, {u"0x10", NumberKind::kNone},   {u"Infinity", NumberKind::kNone},
      {u"NaN", NumberKind::kNone},   {u"1-2-3", NumberKind::kNone},  {u"e5", NumberKind::kNone},
      {u"1e+5-", NumberKind::kNone}, {u"\u0661", NumberKind::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyNumber(c.token), c.kind) << Utf16ToUtf8(c.token);
}

TEST(NumbersTest, ReadsTheLongestLeadingRealNumber) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"12345.9", 12345.9}, {" -1.5e2", -150.0}, {"+.5", 0.5}, {"5.", 5.0},     {"1e", 1.0},
      {"1e+", 1.0},         {"2E-2x", 0.02},     {".", 0.0},   {"", 0.0},       {"-", 0.0},
      {"1-2", 1.0},         {"1.5.6", 1.5},      {"0.1", 0.1}, {"1e-400", 0.0}, {"-0", -0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ReadDecimalReal(c.text), c.value) << c.text;
  EXPECT_EQ(ReadDecimalReal("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ReadDecimalReal("-123456789e999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(ReadDecimalReal("0.000001e-400"), 0.0);
  EXPECT_DOUBLE_EQ(ReadRealToken(u"-0.25e-2"), -0.0025);
}

// A sign is optional and single: a second one, or a sign with no digit after
// it, leaves no number, which reads as +0 (not -0, not the number after it).
TEST(NumbersTest, RealTokensWithoutALeadingNumberReadAsPlusZero) {
  struct Case {
    std::u16string token;
    double value;
  };
  const Case cases[] = {
      {u"--5", 0.0},   {u"+-5", 0.0}, {u"-+5", 0.0},  {u"++5", 0.0},
      {u"-.", 0.0},    {u"-e", 0.0},  {u"-.e5", 0.0}, {u"+", 0.0},
      {u"-inf", 0.0},  {u"nan", 0.0}, {u"-5", -5.0},  {u"+.5", 0.5},
      {u"-0.0", -0.0}, {u"5-", 5.0},  {u"1e+", 1.0},  {u"-1e999", -std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    const double value = ReadRealToken(c.token);
    EXPECT_EQ(value, c.value) << Utf16ToUtf8(c.token);
    EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << Utf16ToUtf8(c.token);
  }
}

using test::FromCharsReading;

std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Both readers against the from_chars reading, bit for bit (so -0 and +0
// differ), through the narrow and the UTF-16 form of the same text, each
// in a buffer of its exact size so that the sanitizer build sees any read
// outside it.
void ExpectSameBitsAsFromChars(std::string_view text) {
  const std::uint64_t expected = std::bit_cast<std::uint64_t>(FromCharsReading(text));
  const std::vector<char> narrow(text.begin(), text.end());
  const std::vector<char16_t> wide(text.begin(), text.end());
  EXPECT_EQ(std::bit_cast<std::uint64_t>(ReadRealNarrow({narrow.data(), narrow.size()})), expected) << text;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(ReadRealToken({wide.data(), wide.size()})), expected) << text;
}

TEST(RealReadingTest, EdgeCasesReadAsFromCharsReadsThem) {
  const char* const texts[] = {
      // Exact powers, and the edges of the exactly representable integers.
      "1",
      "1e22",
      "1e23",
      "1e-22",
      "1e-23",
      "1e308",
      "1e-307",
      "1e-308",
      "9007199254740992",
      "9007199254740991",
      "9007199254740993",
      "9007199254740994",
      "9007199254740995",
      "18014398509481985",
      "18014398509481986",
      "9007199254740993e1",
      "9007199254740993e-1",
      "9007199254740992.5",
      "4503599627370496.5",
      "4503599627370497.5",
      "72057594037927933e0",
      "7.2057594037927933e+16",
      "0.1",
      "0.2",
      "0.3",
      "-0.1",
      "123.456",
      // Around the smallest normal, the largest finite and the denormals.
      "2.2250738585072011e-308",
      "2.2250738585072012e-308",
      "2.2250738585072014e-308",
      "2.225073858507201e-308",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "-1.7976931348623157e308",
      "4.9406564584124654e-324",
      "2.4703282292062328e-324",
      "5e-324",
      "1e-320",
      "2.2250738585072009e-308",
      "4.940656458412465441765687928682213723651e-324",
      // Long mantissas: zeros that add nothing, and more than 19 digits.
      "0.000000000000000000000000000000000001",
      "1.00000000000000000000000000000000",
      "00000000000000000000012.5",
      "100000000000000000000000",
      "12345678901234567890",
      "1234567890123456789",
      "18446744073709551615",
      "18446744073709551616",
      "9999999999999999999",
      "0.30000000000000000000000000001",
      "3.14159265358979323846264338327950288",
      // Zero in its forms.
      "0",
      "-0",
      "-0.0",
      "+0.0",
      "0e999999999",
      "-0e-999999999",
      ".0",
      "0.",
      // Exponents: leading zeros, huge ones, incomplete ones, odd forms.
      "1e0000000000000000000001",
      "1e-0000000000000000000001",
      "1E+05",
      "1.e5",
      ".5e1",
      "5e",
      "5e+",
      "5e-x",
      "5.x",
      "-.5",
      "+.5",
      "1.5.6",
      "1-2",
      "-65.613616999999977",
      "-61.954105999999996",
  };
  for (const char* text : texts) ExpectSameBitsAsFromChars(text);
}

// Values from_chars cannot give (out of range) keep the long way's reading.
TEST(RealReadingTest, OutOfRangeSaturates) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1.7976931348623159e308", kInf},
      {"-1.7976931348623159e308", -kInf},
      {"1e309", kInf},
      {"1e99999999999999999999", kInf},
      {"123456789012345678901234567890e300", kInf},
      {"2.4703282292062327e-324", 0.0},
      {"-1e-400", -0.0},
      {"1e-99999999999999999999", 0.0},
      {"0.00000000000000000000000000000001e-300", 0.0},
  };
  for (const Case& c : cases) {
    for (const double value : {ReadRealNarrow(c.text), ReadRealToken(Widen(c.text))}) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(c.value)) << c.text;
    }
    ExpectSameBitsAsFromChars(c.text);
  }
}

// A UTF-16 unit beyond ASCII ends the number as its narrow '?' would, even
// when its low byte is a digit, 'e' or '.', alone or among eight digits.
TEST(RealReadingTest, WideUnitsBeyondAsciiEndTheNumber) {
  struct Case {
    std::u16string token;
    double value;
  };
  const Case cases[] = {
      {u"2\u01651", 2.0},
      {u"2.5\u0131", 2.5},
      {u"1\u012e5", 1.0},
      {u"-\u0131", 0.0},
      {u"\u0661", 0.0},
      {u"1234567\u01398765", 1234567.0},
      {u"0.1234567\u0130123", 0.1234567},
      {u"-12345678\uff10", -12345678.0},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadRealToken(c.token), c.value) << Utf16ToUtf8(c.token);
}

std::string Printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string Shortest(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

TEST(RealReadingTest, RandomDoublesPrintedReadAsFromCharsReadsThem) {
  std::mt19937_64 random(20261218);
  std::uniform_real_distribution<double> coordinate(-180.0, 180.0);
  std::uniform_int_distribution<int> scale(-8, 8);
  for (int i = 0; i < 200000; ++i) {
    // Every bit pattern (denormals included) half the time, values of the
    // usual sizes the other half.
    double value = i % 2 ? std::bit_cast<double>(random()) : coordinate(random) * std::pow(10.0, scale(random));
    if (!std::isfinite(value)) value = 1.0 / (i + 1);
    for (const std::string& text : {Printed("%.17g", value), Printed("%.15g", value), Shortest(value)})
      ExpectSameBitsAsFromChars(text);
    if (HasFailure()) return;
  }
}

// Digit strings of every shape: signs, leading zeros, a point anywhere,
// exponents with and without digits, and text after the number.
TEST(RealReadingTest, RandomDigitStringsReadAsFromCharsReadsThem) {
  std::mt19937_64 random(42);
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
  const char* const suffixes[] = {"", "", "", "x", "e", "e+", ".", "-", "E-", "..5", " 1"};
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const int sign = below(4);
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    if (below(5) == 0) text.append(below(25), '0');
    const int digits = 1 + below(below(4) == 0 ? 40 : 20);
    const int point = below(digits + 2) - 1;  // -1: no point
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + (below(3) == 0 ? 0 : below(10)));
    }
    if (point == digits) text += '.';
    if (below(2)) {
      text += below(2) ? 'e' : 'E';
      const int exponentSign = below(3);
      if (exponentSign == 1) text += '-';
      if (exponentSign == 2) text += '+';
      if (below(6) == 0) text.append(below(4), '0');
      text += std::to_string(below(below(8) == 0 ? 100000 : 360));
    }
    text += suffixes[below(std::size(suffixes))];
    ExpectSameBitsAsFromChars(text);
    if (HasFailure()) return;
  }
}

// Exactly halfway between two doubles, and one unit in the last digit to
// either side: odd integers of 54 bits, scaled by powers of two written out
// as integers and as decimal fractions.
TEST(RealReadingTest, HalfwayCasesReadAsFromCharsReadsThem) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t odd = (std::uint64_t{1} << 53) | random() >> 11 | 1;
    for (int shift = 0; shift <= 10; ++shift) {
      const std::uint64_t halfway = odd << shift;
      for (const std::uint64_t n : {halfway - 1, halfway, halfway + 1}) ExpectSameBitsAsFromChars(std::to_string(n));
      ExpectSameBitsAsFromChars(std::to_string(halfway) + "e1");
      ExpectSameBitsAsFromChars(std::to_string(halfway / 10) + "." + std::to_string(halfway % 10));
    }
    // odd / 2^j = odd * 5^j / 10^j.
    std::uint64_t fraction = odd;
    for (int j = 1; j <= 4; ++j) {
      fraction *= 5;
      std::string text = std::to_string(fraction);
      text.insert(text.size() - j, ".");
      ExpectSameBitsAsFromChars(text);
      ExpectSameBitsAsFromChars(text + "e-300");
      ExpectSameBitsAsFromChars(text + "e200");
    }
    if (HasFailure()) return;
  }
}

TEST(UnescapeTest, RewritesEscapesInPlace) {
  struct Case {
    std::u16string in;
    bool decode;
    std::u16string out;
  };
  const Case cases[] = {
      {u"a\\nb", false, u"a\r\nb"},
      {u"\\nb", false, u"\nb"},         // first character: LF alone
      {u"a\\r\\nb", false, u"a\r\nb"},  // after a CR: LF alone
      {u"a\\\\nb", false, u"a\\nb"},    // an escaped backslash, then n
      {u"\\\"\\/\\\\", false, u"\"/\\"},
      {u"\\b\\t\\f\\r", false, u"\b\t\f\r"},
      {u"\\x\\'", false, u"\\x\\'"},  // unknown escapes stay
      {u"\\u0041", false, u"\\u0041"},
      {u"\\u0041", true, u"A"},
      {u"\\u4E2d!", true, u"\u4E2D!"},
      {u"\\u004", true, u"\\u004"},  // not four characters left
      {u"\\u00zz", true, std::u16string(1, u'\0')},
      {u"end\\", false, u"end\\"},
  };
  for (const Case& c : cases) {
    std::u16string buffer = c.in;
    const std::size_t length = UnescapeText(buffer.data(), buffer.size(), c.decode);
    EXPECT_EQ(Utf16ToUtf8(buffer.substr(0, length)), Utf16ToUtf8(c.out)) << Utf16ToUtf8(c.in);
    if (length < buffer.size()) {
      EXPECT_EQ(buffer[length], u'\0');
    }
  }
}

}  // namespace
}  // namespace jdsales
