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

// The file comes in pieces as it is read: a piece may end inside the
// byte-order mark, a CR LF or a GBK or UTF-8 character, and the lines are
// those of the whole file.
TEST(InputLinesTest, ReadsTheSameLinesWhereverThePiecesEnd) {
  const std::string utf8 = "\xEF\xBB\xBF 111\t\r\n\r\n  \nhttps://item.jd.com/2.html#商品\r\n乗亅|\n 3 4";
  for (const std::string& file : {utf8, Utf8ToGbk(utf8.substr(3))}) {
    const std::vector<InputLine> whole = BatchFileLines(file);
    ASSERT_EQ(whole.size(), 4u);
    EXPECT_EQ(whole[1].text, "https://item.jd.com/2.html#商品");
    for (std::size_t size = 1; size <= 4; ++size) {
      SCOPED_TRACE(size);
      BatchLineReader reader;
      for (std::size_t at = 0; at < file.size(); at += size) EXPECT_TRUE(reader.Add(file.substr(at, size)));
      EXPECT_EQ(reader.Finish(), whole);
    }
  }
}

TEST(InputLinesTest, StopsAtTheFirstBoundTheFileBreaks) {
  using Problem = BatchLineReader::Problem;
  struct Case {
    std::string file;
    Problem problem;
    long long longLine = 0;
  };
  // At most 3 lines to query, of at most 8 bytes before trimming; empty
  // lines and blanks do not count towards the lines.
  const Case cases[] = {
      {"1\n\n2\n \t\n3\n", Problem::kNone},
      {"1\n2\n12345678", Problem::kNone},
      {"1\n2\n3\n\r\n", Problem::kNone},
      {"1\n2\n3\n4", Problem::kTooManyLines},
      {"1\n2\n3\n4\n5\n", Problem::kTooManyLines},
      {"1\n\n123456789", Problem::kLineTooLong, 3},
      {"1\n 1234567\r\n2", Problem::kLineTooLong, 2},
      {"         \n1", Problem::kLineTooLong, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file));
    // Whole and a byte at a time.
    for (const std::size_t piece : {c.file.size(), std::size_t{1}}) {
      BatchLineReader reader(3, 8);
      bool added = true;
      for (std::size_t at = 0; at < c.file.size() && added; at += piece) added = reader.Add(c.file.substr(at, piece));
      const std::vector<InputLine> lines = reader.Finish();
      EXPECT_EQ(reader.problem(), c.problem);
      EXPECT_LE(lines.size(), 3u);
      if (c.problem == Problem::kLineTooLong) {
        EXPECT_FALSE(added);
        EXPECT_EQ(reader.longLine(), c.longLine);
      }
    }
  }
}

}  // namespace
}  // namespace jdsales::cli
