// Number rules, the small text-to-number readers and string unescaping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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
