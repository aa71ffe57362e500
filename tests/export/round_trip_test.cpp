// Tables saved as .csv and .xlsx and read back by an independent reader:
// every cell comes back as the text or number it was, SKUs with every digit,
// and no text from outside can become a formula.
#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <string>
#include <vector>

#include "export/read_back.h"
#include "export/report_tables.h"
#include "export/save.h"

namespace jdsales {
namespace {

using test::ReadBack;
using test::ScratchFolder;
using test::XlsxCell;

struct CellCase {
  const char* name;
  Cell cell;
  std::string csvField;   // the field as a CSV reader returns it
  std::string xlsxType;   // "s" (text), "n" (number) or "empty"
  std::string xlsxValue;  // the cell's text or the number as written
};

// CSV: digit strings and other number- or date-like text are kept as text by
// the ="..." form; text starting a formula gets a leading '. XLSX: text is a
// string cell, verbatim (a string cell is never run); a figure is a number
// while 15 digits hold it.
const std::vector<CellCase> kCellCases = {
    {"12-digit SKU", std::string("100012345678"), "=\"100012345678\"", "s", "100012345678"},
    {"14-digit SKU", std::string("10001234567890"), "=\"10001234567890\"", "s", "10001234567890"},
    {"leading zero", std::string("0071"), "=\"0071\"", "s", "0071"},
    {"fraction or date", std::string("1/2"), "=\"1/2\"", "s", "1/2"},
    {"exponent", std::string("1e5"), "=\"1e5\"", "s", "1e5"},
    {"Chinese", std::string("登录已过期，请重新登录"), "登录已过期，请重新登录", "s", "登录已过期，请重新登录"},
    {"comma quote line break", std::string("a,\"b\"\r\nc"), "a,\"b\"\r\nc", "s", "a,\"b\"\r\nc"},
    {"link with a digit", std::string("https://item.jd.com/100012345678.html"), "https://item.jd.com/100012345678.html",
     "s", "https://item.jd.com/100012345678.html"},
    {"formula =", std::string("=HYPERLINK(\"http://x.test\",\"1\")"), "'=HYPERLINK(\"http://x.test\",\"1\")", "s",
     "=HYPERLINK(\"http://x.test\",\"1\")"},
    {"formula +", std::string("+1+cmd|' /C calc'!A0"), "'+1+cmd|' /C calc'!A0", "s", "+1+cmd|' /C calc'!A0"},
    {"formula -", std::string("-2+3"), "'-2+3", "s", "-2+3"},
    {"formula @", std::string("@SUM(A1:A2)"), "'@SUM(A1:A2)", "s", "@SUM(A1:A2)"},
    {"formula after TAB", std::string("\t=1+1"), "'\t=1+1", "s", "\t=1+1"},
    {"formula after CR", std::string("\r=1+1"), "'\r=1+1", "s", "\r=1+1"},
    // A sign behind blanks a spreadsheet skips, a full-width sign it reads
    // as the ASCII one, and a pipe are formulas too.
    {"formula after space", std::string(" =1+1"), "' =1+1", "s", " =1+1"},
    {"formula after LF", std::string("\n=1+1"), "'\n=1+1", "s", "\n=1+1"},
    {"formula after no-break space", std::string("\u00A0=1+1"), "'\u00A0=1+1", "s", "\u00A0=1+1"},
    {"formula after full-width space", std::string("\u3000+1"), "'\u3000+1", "s", "\u3000+1"},
    {"formula after mixed blanks", std::string(" \u3000\u00A0 @A1"), "' \u3000\u00A0 @A1", "s", " \u3000\u00A0 @A1"},
    {"full-width =", std::string("＝1+1"), "'＝1+1", "s", "＝1+1"},
    {"full-width +", std::string("＋1"), "'＋1", "s", "＋1"},
    {"full-width -", std::string("－1"), "'－1", "s", "－1"},
    {"full-width @", std::string("＠SUM(A1)"), "'＠SUM(A1)", "s", "＠SUM(A1)"},
    {"full-width = after full-width space", std::string("\u3000＝1"), "'\u3000＝1", "s", "\u3000＝1"},
    {"pipe", std::string("|cmd '/C calc'!A0"), "'|cmd '/C calc'!A0", "s", "|cmd '/C calc'!A0"},
    {"sign inside text", std::string("a=1+1"), "a=1+1", "s", "a=1+1"},
    // Digits among blanks a spreadsheet trims would turn into a number.
    {"SKU with spaces around", std::string(" 100012345678 "), "=\" 100012345678 \"", "s", " 100012345678 "},
    {"SKU with full-width space", std::string("100012345678\u3000"), "=\"100012345678\u3000\"", "s",
     "100012345678\u3000"},
    {"blanks only", std::string(" \u3000"), " \u3000", "s", " \u3000"},
    {"quote inside kept text", std::string("12\"34"), "12\"34", "s", "12\"34"},
    {"figure", std::int64_t{3456}, "3456", "n", "3456"},
    {"negative figure", std::int64_t{-5}, "-5", "n", "-5"},
    {"zero", std::int64_t{0}, "0", "n", "0"},
    {"15-digit figure", std::int64_t{999'999'999'999'999}, "999999999999999", "n", "999999999999999"},
    {"16-digit figure", std::int64_t{1'000'000'000'000'001}, "=\"1000000000000001\"", "s", "1000000000000001"},
    {"most negative figure", std::int64_t{LLONG_MIN}, "=\"-9223372036854775808\"", "s", "-9223372036854775808"},
    {"empty", std::monostate{}, "", "empty", ""},
};

Table CaseTable() {
  Table table;
  table.columns = {"情形", "值"};
  for (const auto& c : kCellCases) table.rows.push_back({std::string(c.name), c.cell});
  return table;
}

class RoundTrip : public testing::TestWithParam<ExportFormat> {
 protected:
  std::string PathFor(const std::string& stem) const { return folder_ / (stem + "." + test::Extension(GetParam())); }

  nlohmann::json SaveAndRead(const Table& table, const std::string& stem = "out") {
    std::string path = PathFor(stem);
    SaveResult result = SaveTable(table, path);
    EXPECT_TRUE(result.ok()) << static_cast<int>(result.error) << " errno " << result.systemError;
    return ReadBack(path, GetParam());
  }

  ScratchFolder folder_;
};

TEST_P(RoundTrip, EveryCellComesBackAsWhatItWas) {
  nlohmann::json read = SaveAndRead(CaseTable());
  if (GetParam() == ExportFormat::kCsv) {
    EXPECT_TRUE(read["bom"]);
    EXPECT_TRUE(read["crlf"]);
    const auto& rows = read["rows"];
    ASSERT_EQ(rows.size(), kCellCases.size() + 1);
    EXPECT_EQ(rows[0], nlohmann::json::array({"情形", "值"}));
    for (std::size_t i = 0; i < kCellCases.size(); ++i) {
      SCOPED_TRACE(kCellCases[i].name);
      ASSERT_EQ(rows[i + 1].size(), 2u);
      EXPECT_EQ(rows[i + 1][1].get<std::string>(), kCellCases[i].csvField);
    }
  } else {
    ASSERT_EQ(read["rows"].size(), kCellCases.size() + 1);
    EXPECT_EQ(XlsxCell(read, 0, 1)["value"], "值");
    for (std::size_t i = 0; i < kCellCases.size(); ++i) {
      SCOPED_TRACE(kCellCases[i].name);
      nlohmann::json cell = XlsxCell(read, i + 1, 1);
      EXPECT_EQ(cell["type"], kCellCases[i].xlsxType);
      EXPECT_EQ(cell["value"].get<std::string>(), kCellCases[i].xlsxValue);
      EXPECT_FALSE(cell["formula"]);
    }
  }
}

// Text from a file in another charset, or with characters XML cannot hold,
// must still give a file every reader opens.
TEST_P(RoundTrip, MalformedAndControlTextStaysReadable) {
  struct TextCase {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<TextCase> cases = {
      {"GBK bytes", "\xD4\xC2\xCF\xFA", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut UTF-8", "\xE6\x9C", "\uFFFD\uFFFD"},
      {"NUL", std::string("a\0b", 3), "a\uFFFDb"},
      {"control character", "a\x01z", "a\x01z"},
      {"escape-like text", "_x0041_", "_x0041_"},
  };
  Table table;
  table.columns = {"text"};
  for (const auto& c : cases) table.rows.push_back({c.text});
  nlohmann::json read = SaveAndRead(table);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    std::string value = GetParam() == ExportFormat::kCsv ? read["rows"][i + 1][0].get<std::string>()
                                                         : XlsxCell(read, i + 1, 0)["value"].get<std::string>();
    EXPECT_EQ(value, cases[i].expected);
  }
}

// 200 lines of a batch, as the batch window saves them: every row, in order.
TEST_P(RoundTrip, BatchResultsKeepEveryRow) {
  std::vector<BatchResultRow> lines;
  auto when = std::chrono::system_clock::from_time_t(1'780'000'000);
  for (int i = 1; i <= 200; ++i) {
    BatchResultRow row;
    row.lineNumber = i;
    std::string sku = std::to_string(100'000'000'000LL * (1 + i % 3) + i * 7919LL) + std::string(i % 2, '0');
    row.input = i % 4 == 0 ? "https://item.jd.com/" + sku + ".html" : sku;
    row.sku = sku;
    if (i % 7 == 0) {
      row.failure = "登录已过期";
    } else {
      row.sales = i * 1000 + 7;
    }
    row.queriedAt = when + std::chrono::seconds(i);
    lines.push_back(row);
  }
  nlohmann::json read = SaveAndRead(BatchResultTable(lines));
  bool csv = GetParam() == ExportFormat::kCsv;
  auto text = [&](std::size_t r, std::size_t c) {
    return csv ? read["rows"][r][c].get<std::string>() : XlsxCell(read, r, c)["value"].get<std::string>();
  };
  ASSERT_EQ(read["rows"].size(), lines.size() + 1);
  std::vector<std::string> header = {"行号", "输入", "SKU", "月销", "结果", "查询时间"};
  for (std::size_t c = 0; c < header.size(); ++c) EXPECT_EQ(text(0, c), header[c]);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    const BatchResultRow& line = lines[i];
    std::size_t r = i + 1;
    std::string sales = line.sales ? std::to_string(*line.sales) : "";
    EXPECT_EQ(text(r, 0), std::to_string(line.lineNumber));
    EXPECT_EQ(text(r, 4), line.sales ? "成功" : "登录已过期");
    EXPECT_EQ(text(r, 5), LocalTimeText(line.queriedAt));
    if (csv) {
      bool bareSku = line.input == line.sku;
      EXPECT_EQ(text(r, 1), bareSku ? "=\"" + line.input + "\"" : line.input);
      EXPECT_EQ(text(r, 2), "=\"" + line.sku + "\"");
      EXPECT_EQ(text(r, 3), sales);
    } else {
      EXPECT_EQ(XlsxCell(read, r, 0)["type"], "n");
      EXPECT_EQ(XlsxCell(read, r, 1)["type"], "s");
      EXPECT_EQ(text(r, 1), line.input);
      EXPECT_EQ(XlsxCell(read, r, 2)["type"], "s");
      EXPECT_EQ(text(r, 2), line.sku);
      EXPECT_EQ(XlsxCell(read, r, 3)["type"], line.sales ? "n" : "empty");
      EXPECT_EQ(text(r, 3), sales);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, testing::Values(ExportFormat::kCsv, ExportFormat::kXlsx),
                         [](const auto& info) { return std::string(test::Extension(info.param)); });

TEST(XlsxLayout, BoldFrozenHeaderAndColumnsAsWideAsTheirText) {
  ScratchFolder folder;
  Table table;
  table.columns = {"行号", "输入"};
  table.rows.push_back({std::int64_t{1}, std::string("十个汉字十个汉字十个")});  // 10 wide characters
  table.rows.push_back({std::int64_t{2}, std::string(500, 'x')});
  std::string path = folder / "layout.xlsx";
  ASSERT_TRUE(SaveTable(table, path).ok());
  nlohmann::json read = ReadBack(path, ExportFormat::kXlsx);

  EXPECT_TRUE(XlsxCell(read, 0, 0)["bold"]);
  EXPECT_TRUE(XlsxCell(read, 0, 1)["bold"]);
  EXPECT_FALSE(XlsxCell(read, 1, 1)["bold"]);
  EXPECT_EQ(read["frozen_rows"], 1);
  double narrow = read["widths"]["0"];
  double wide = read["widths"]["1"];
  EXPECT_GE(narrow, 6);
  EXPECT_LT(narrow, 15);
  EXPECT_GE(wide, 20);   // at least the 10 CJK characters at double width
  EXPECT_LE(wide, 100);  // a 500-character cell does not make a column of 500
}

// A cell holds 32,767 characters in a workbook; longer text is cut there
// (whole characters), while the CSV keeps it all.
TEST(XlsxLayout, OverlongTextIsCutAtTheCellLimit) {
  ScratchFolder folder;
  std::string longText;
  for (int i = 0; i < 40'000; ++i) longText += "月";
  Table table{{"t"}, {{longText}}};
  ASSERT_TRUE(SaveTable(table, folder / "long.xlsx").ok());
  ASSERT_TRUE(SaveTable(table, folder / "long.csv").ok());
  std::string cut = XlsxCell(ReadBack(folder / "long.xlsx", ExportFormat::kXlsx), 1, 0)["value"];
  EXPECT_EQ(cut, longText.substr(0, 32'767 * 3));
  EXPECT_EQ(ReadBack(folder / "long.csv", ExportFormat::kCsv)["rows"][1][0], longText);
}

}  // namespace
}  // namespace jdsales
