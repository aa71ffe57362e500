/*
 * Checks the conversion between the program's GBK text with CR LF and the widgets' UTF-8 with LF,
 * both ways and for input that cannot come back unchanged.
 */
#include "platform/gui/widget_text.h"

#include <gtest/gtest.h>

namespace jdsales {
namespace {

TEST(WidgetText, GbkCrLfBecomesUtf8LfAndBack) {
  struct Case {
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"", ""},
      {"\xD4\xC2\xCF\xFA\xA3\xBA"
       "12",
       "月销：12"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"\r\n", "\n"},
      {"\r\n\r\nx", "\n\nx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToWidgetText(c.gbk), c.utf8);
    EXPECT_EQ(FromWidgetText(c.utf8), c.gbk);
  }
}

TEST(WidgetText, PastedLineBreaksOfAnyKindSplitIntoCrLfLines) {
  EXPECT_EQ(FromWidgetText("1\r\n2\n3\r4"), "1\r\n2\r\n3\r\n4");
  // The first CR is a break by itself and the CR LF after it is a second one, which leaves an
  // empty line between.
  EXPECT_EQ(FromWidgetText("1\r\r\n2"), "1\r\n\r\n2");
  EXPECT_EQ(SplitText(FromWidgetText("https://item.example.test/1.html\n\n200\n"), "\r\n"),
            (TextList{"https://item.example.test/1.html", "", "200"}));
}

TEST(WidgetText, CharactersGbkLacksBecomeQuestionMarks) { EXPECT_EQ(FromWidgetText("sku\xF0\x9F\x98\x80"), "sku?"); }

}  // namespace
}  // namespace jdsales
