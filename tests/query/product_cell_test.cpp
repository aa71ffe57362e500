#include "query/product_cell.h"

#include <gtest/gtest.h>

namespace jdsales {
namespace {

constexpr const char* kHost = "item.jd.com";

// Rows as sellers paste them, written in UTF-8 and read as GBK.
TEST(SkuOfLine, SpreadsheetRowsAndLabelledLines) {
  struct Case {
    const char* name;
    std::string utf8Line, sku;
  } cases[] = {
      {"bare SKU", "100006723433", "100006723433"},
      {"link", "https://item.jd.com/100006723433.html?spm=1", "100006723433"},
      {"SKU then name, tab", "100006723433\t华为 Mate 60", "100006723433"},
      {"name then SKU, tab", "华为 Mate 60\t100006723433", "100006723433"},
      {"name then link", "华为手机\thttps://item.jd.com/42.html", "42"},
      {"link in the second cell after a price", "价格 99\thttps://item.jd.com/42.html\t备注", "42"},
      {"trailing comma", "100006723433,", "100006723433"},
      {"comma row", "名称,100006723433,3", "100006723433"},
      {"full-width comma row", "名称，100006723433，备注", "100006723433"},
      {"the first of two SKU cells", "11\t22", "11"},
      {"label", "SKU:123", "123"},
      {"full-width label", "SKU：123", "123"},
      {"label in any case, spaces around", " sku : 123 ", "123"},
      {"lower-case full-width label", "Sku：　123", "123"},
      {"labelled cell after a name", "小米手环\tSKU：456", "456"},
      {"trailing full-width space", "100006723433　", "100006723433"},
      {"full-width spaces around a link", "　https://item.jd.com/7.html　", "7"},
      {"spaces inside a SKU", "1 1", ""},
      {"only text", "华为手机", ""},
      {"a label with nothing after it", "SKU：", ""},
      {"a word that starts like the label", "skunk:123", ""},
      {"a link whose SKU is not digits", "https://item.jd.com/abc.html", ""},
      {"an empty row", ",\t，", ""},
      {"full-width digits", "１２３", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SkuOfLine(Utf8ToGbk(c.utf8Line), kHost), c.sku);
  }
}

// Separators and labels are looked for at whole characters only: GBK's
// trail bytes (0x40 and up) include 0xA3 and the letters of "SKU".
TEST(SkuOfLine, NeverMatchesInsideAGbkCharacter) {
  // 0x81 0xA3 then 0xAC 'i': a byte search finds a full-width comma
  // straddling the two characters, and a link after it.
  EXPECT_EQ(SkuOfLine("\x81\xA3\xACitem.jd.com/5.html", kHost), "");
  // 0x81 0x53 ends in 'S': "\x81SKU:5" holds text, not a label.
  EXPECT_EQ(SkuOfLine("\x81SKU:5", kHost), "");
  // A whole character, then a full-width comma and the SKU.
  EXPECT_EQ(SkuOfLine("\xD6\xD0\xA3\xAC"
                      "77",
                      kHost),
            "77");
}

TEST(ProductCell, KeepsTheCellAsExtractSkuReadsIt) {
  EXPECT_EQ(ProductCell(Utf8ToGbk("名称\tSKU： https://item.jd.com/9.html#x \t备注"), kHost),
            "https://item.jd.com/9.html#x");
  EXPECT_EQ(ProductCell("no product here", kHost), "");
}

TEST(IsBlankLine, SpacesOfBothWidthsAndTabs) {
  EXPECT_TRUE(IsBlankLine(""));
  EXPECT_TRUE(IsBlankLine(Utf8ToGbk(" \t　 ")));
  EXPECT_FALSE(IsBlankLine(Utf8ToGbk("　,")));
}

}  // namespace
}  // namespace jdsales
