#include "platform/text.h"

#include <gtest/gtest.h>

namespace jdsales {
namespace {

// "中" in GBK is D6 D0; "甲" is BC D7; "觉" is BE F5. The character 0x81 0x3B
// has the trail byte ';', which a byte search would take for a separator.
const std::string kSemicolonTrail = "\x81\x3B";
const std::string kZhong = "\xD6\xD0";
const std::string kIdeographicSpace = "\xA1\xA1";

TEST(TextSearch, NeverMatchesAtASecondByte) {
  struct Case {
    std::string text, needle;
    std::size_t from, expected;
  } cases[] = {
      {"a;b", ";", 0, 1},
      {kSemicolonTrail + "x;y", ";", 0, 3},
      {kSemicolonTrail, ";", 0, npos},
      {"x" + kZhong + "=1", "=", 0, 3},
      {"ab", "", 0, npos},
      {"abcabc", "bc", 2, 4},
      {"\xD6", "\xD6", 0, 0},  // a lone lead byte at the end is one character
      {"\x41\xD6\xD0\xD0", "\xD0\xD0", 0, npos},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindText(c.text, c.needle, c.from), c.expected) << c.text;
  }
}

TEST(TextSearch, IgnoreCaseFoldsAsciiOnly) {
  EXPECT_EQ(FindTextIgnoreCase("x: COOKIE: a", "cookie:"), 3u);
  EXPECT_EQ(FindTextIgnoreCase("abc", "ABC"), 0u);
  // 0xC1 and 0xE1 differ only by the ASCII case bit; they must stay distinct.
  EXPECT_EQ(FindTextIgnoreCase("\xC1\xA1", "\xE1\xA1"), npos);
  EXPECT_TRUE(EqualsIgnoreCase("Set-Cookie", "set-cookie"));
  EXPECT_FALSE(EqualsIgnoreCase("Set-Cookie", "set-cookie2"));
}

TEST(TextReplace, ReplacesWholeCharactersLeftToRight) {
  EXPECT_EQ(ReplaceAll("a#引号b#引号", "#引号", "\""), "a\"b\"");
  EXPECT_EQ(ReplaceAll(kSemicolonTrail + ";", ";", "!"), kSemicolonTrail + "!");
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAllIgnoreCase("Cookie:a=1; cookie:b", "cookie:", ""), "a=1; b");
}

TEST(TextSplit, KeepsInnerAndLeadingEmptyPiecesDropsTrailingOne) {
  struct Case {
    std::string text, sep;
    TextList expected;
  } cases[] = {
      {"", ";", {}},
      {"a;b", ";", {"a", "b"}},
      {";a;;b;", ";", {"", "a", "", "b"}},
      {";", ";", {""}},
      {"a\r\n\r\nb\r\n", "\r\n", {"a", "", "b"}},
      {"a\nb\rc", "\r\n", {"a\nb\rc"}},
      {kSemicolonTrail + ";x", ";", {kSemicolonTrail, "x"}},
      {"a=1; b=2", "; ", {"a=1", "b=2"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitText(c.text, c.sep), c.expected) << c.text;
  }
}

TEST(TextTrim, TakesOnlySpacesAndIdeographicSpacesAtTheEnds) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"  a b  ", "a b"},
      {kIdeographicSpace + " a" + kIdeographicSpace, "a"},
      {"\ta\r\n", "\ta\r\n"},
      {"   ", ""},
      {"", ""},
      // D6 A1 is one character followed by A1 alone: not an ideographic space.
      {"\xD6\xA1\xA1", "\xD6\xA1\xA1"},
      {kZhong + kIdeographicSpace, kZhong},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.text), c.expected) << c.text;
  }
}

TEST(TextBytes, TextStopsAtTheFirstZeroByte) {
  EXPECT_EQ(TextFromBytes(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(TextFromBytes("abc"), "abc");
  EXPECT_EQ(TextBefore("Set-Cookie: a=1", ": "), "Set-Cookie");
  EXPECT_EQ(TextBefore("no marker", ": "), "");
}

TEST(TextConvert, RoundTripsChineseThroughEveryForm) {
  const std::string utf8 = "月销：123 \xE2\x82\xAC";  // with the euro sign
  const Text gbk = Utf8ToGbk(utf8);
  EXPECT_EQ(gbk,
            "\xD4\xC2\xCF\xFA\xA3\xBA"
            "123 \x80");
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(GbkToUtf16(gbk), u"月销：123 €");
  EXPECT_EQ(Utf16ToGbk(u"月销：123 €"), gbk);
  EXPECT_EQ(Utf8ToUtf16(utf8), u"月销：123 €");
  EXPECT_EQ(Utf16ToUtf8(u"月销：123 €"), utf8);
}

TEST(TextConvert, UnmappableAndInvalidInputBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToGbk("a\xE2\x99\xAA"
                      "b"),
            "a?b");  // U+266A has no GBK form
  EXPECT_EQ(Utf8ToGbk("a\xFF"
                      "b"),
            "a?b");                         // not UTF-8
  EXPECT_EQ(Utf8ToGbk("a\xE4\xB8"), "a?");  // cut short
  EXPECT_EQ(GbkToUtf8("a\xFF\xFF"
                      "b"),
            "a??b");  // not GBK
  std::string out = "x";
  EXPECT_FALSE(ConvertBytes("abc", "NO-SUCH-CHARSET", "UTF-8", out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace jdsales
