#include "query/sku_extract.h"

#include <gtest/gtest.h>

namespace jdsales {
namespace {

constexpr const char* kHost = "item.jd.com";
// 0x81 0x69 is one GBK character whose second byte is 'i': a byte search
// would find "item.jd.com/" starting inside it.
const std::string kTrailI = "\x81";

TEST(ExtractSku, TableOfInputs) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"100006723433", "100006723433"},
      {"7", "7"},
      {"", ""},
      {" 100006723433", ""},
      {"100006723433 ", ""},
      {"100006723433\t", ""},
      {"100006723433\r", ""},
      {"-5", ""},
      {"\xA3\xB1", ""},  // full-width digit one
      {"https://item.jd.com/100006723433.html", "100006723433"},
      {"http://item.jd.com/100006723433.html", "100006723433"},
      {"item.jd.com/100006723433.html", "100006723433"},
      {"https://item.jd.com/100006723433.html?spm=1.2&x=\"y\"", "100006723433"},
      {"https://item.jd.com/100006723433.html#comment", "100006723433"},
      {"https://re.item.jd.com/42.html", "42"},  // a host ending in the product host
      {"https://ITEM.JD.COM/100006723433.html", ""},
      {"https://item.jd.com/100006723433.HTML", ""},
      {"https://item.jd.hk/100006723433.html", ""},
      {"https://item.jd.com/100006723433", ""},
      {"https://item.jd.com/.html", ""},
      {"https://item.jd.com/abc.html", "abc"},
      {"item.jd.com/1.html item.jd.com/2.html", "1"},
      {"item.jd.com/1 and then item.jd.com/2.html", "1 and then item.jd.com/2"},
      {kTrailI + "item.jd.com/1.html", ""},
      {kTrailI + "item.jd.com/1.html item.jd.com/2.html", "2"},
      {"\xD6\xD0item.jd.com/3.html", "3"},  // a whole character before the link
      {"item.jd.com/\xB2\xE2\xCA\xD4.html", "\xB2\xE2\xCA\xD4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractSku(c.input, kHost), c.expected) << c.input;
  }
}

TEST(ExtractSku, UsesTheGivenProductHost) {
  EXPECT_EQ(ExtractSku("https://item.example.test/55.html", "item.example.test"), "55");
  EXPECT_EQ(ExtractSku("https://item.jd.com/55.html", "item.example.test"), "");
}

TEST(IsAllDigits, EveryByteAnAsciiDigit) {
  EXPECT_TRUE(IsAllDigits("0"));
  EXPECT_TRUE(IsAllDigits("0123456789"));
  const std::string notDigits[] = {"",
                                   " 1",
                                   "1 ",
                                   "+1",
                                   "1.0",
                                   "1a",
                                   "\xA3\xB1",
                                   std::string("1\0"
                                               "2",
                                               3)};
  for (const std::string& text : notDigits) {
    EXPECT_FALSE(IsAllDigits(text)) << text;
  }
}

TEST(TextBetween, MarkersAndQuoteEscape) {
  const Text quote = Utf8ToGbk("#引号");
  struct Case {
    std::string text, left, right, expected;
  } cases[] = {
      {"a[b]c", "[", "]", "b"},
      {"a[]c", "[", "]", ""},
      {"a[b", "[", "]", ""},
      {"a]b[", "[", "]", ""},     // the right marker must come after the left
      {"[x][y]", "[", "]", "x"},  // first of each
      {"name=\"v\"; x", "name=" + quote, quote, "v"},
      {"k=1;", "k=", ";", "1"},
      {"abc.html", "", ".html", "abc"},  // an empty marker occurs at the start
      {"abc", "a", "", ""},
      // 0x81 0x5C and 0x81 0x3B are characters whose second byte is '\' or ';'.
      {"\\\x81\\x\\", "\\", "\\", "\x81\\x"},
      {"k=\x81;v;", "k=", ";", "\x81;v"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.left, c.right), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace jdsales
