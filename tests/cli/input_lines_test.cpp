#include "cli/input_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace jdsales::cli {
namespace {

TEST(InputLinesTest, TellsUtf8FromOtherBytes) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain 123", true},
      {"商品 \xF0\x9F\x98\x80", true},  // three- and four-byte characters
      {"\xC9\xCC\xC6\xB7", false},      // 商品 in GBK
      {"\xE5\x95", false},              // cut inside a character
      {"\xC0\xAF", false},              // overlong '/'
      {"\xE0\x80\xAF", false},          // overlong, three bytes
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\x80", false},                  // a lone continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
  }
}

TEST(InputLinesTest, SplitsTrimsAndSkipsEmptyLinesKeepingTheirNumbers) {
  const std::vector<InputLine> lines =
      BatchFileLines("\xEF\xBB\xBF\t111 \r\n\r\n \t \n  https://item.jd.com/2.html#商品\r\n 3 4 \n\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].lineNumber, 1);
  EXPECT_EQ(lines[0].text, "111");
  EXPECT_EQ(lines[1].lineNumber, 4);
  EXPECT_EQ(lines[1].text, "https://item.jd.com/2.html#商品");
  EXPECT_EQ(lines[2].lineNumber, 5);
  EXPECT_EQ(lines[2].text, "3 4");  // inner blanks stay
  EXPECT_TRUE(BatchFileLines("").empty());
  EXPECT_TRUE(BatchFileLines(" \r\n\t\n").empty());
}

TEST(InputLinesTest, ReadsAFileThatIsNotUtf8AsGbk) {
  // 乗 and 亅 end in the bytes of '\\' and '|' in GBK; the line stays whole.
  const std::string utf8 = "商品乗亅|\n  表格 \nhttps://item.jd.com/3.html?来源=店铺";
  const std::vector<InputLine> lines = BatchFileLines(Utf8ToGbk(utf8));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "商品乗亅|");
  EXPECT_EQ(lines[1].text, "表格");
  EXPECT_EQ(lines[2].text, "https://item.jd.com/3.html?来源=店铺");
}

}  // namespace
}  // namespace jdsales::cli
