// The table-driven GBK decoder agrees with iconv on every code point and on
// broken input.
#include "platform/gbk_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/text.h"

namespace jdsales {
namespace {

TEST(GbkDecodeTest, AgreesWithIconvOnEverySingleByteAndPair) {
  // Byte 0 is left out of both loops; an embedded NUL has its own check in the next test.
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    ASSERT_EQ(DecodeGbk(one), GbkToUtf16(one)) << "byte " << b;
  }
  int valid = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    // Trails run over all nonzero bytes, not only the legal ones, so the decoders must also agree
    // on how a malformed pair turns out.
    for (int trail = 1; trail <= 0xFF; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string expected = GbkToUtf16(pair);
      ASSERT_EQ(DecodeGbk(pair), expected) << std::hex << lead << " " << trail;
      // Counts pairs that gave one real character. Without this count the test would also pass if
      // both decoders answered "?" to everything.
      valid += expected.size() == 1 && expected[0] != u'?';
    }
  }
  EXPECT_GT(valid, 21000);  // GBK holds about 21,886 double-byte characters
}

TEST(GbkDecodeTest, AgreesWithIconvOnRandomAndTruncatedText) {
  std::mt19937 random(936);
  std::uniform_int_distribution<int> byte(1, 255);
  std::uniform_int_distribution<int> ascii(0x20, 0x7E);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Lengths cycle through 0 to 39, and rounds divisible by 3 hold only printable ASCII.
    const int length = round % 40;
    for (int i = 0; i < length; ++i) text += static_cast<char>(round % 3 ? byte(random) : ascii(random));
    ASSERT_EQ(DecodeGbk(text), GbkToUtf16(text)) << round;
  }
  const std::string chinese = Utf8ToGbk("月销：12345，中文ABCDEFGHIJ€");
  EXPECT_EQ(DecodeGbk(chinese), Utf8ToUtf16("月销：12345，中文ABCDEFGHIJ€"));
  // A lead byte cut off from its trail gives one question mark.
  EXPECT_EQ(DecodeGbk(chinese.substr(0, 1)), u"?");
  EXPECT_EQ(DecodeGbk(""), u"");
  EXPECT_EQ(DecodeGbk(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

}  // namespace
}  // namespace jdsales
