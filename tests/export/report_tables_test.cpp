// The history tables as a seller reads them back: the change between the
// last two figures (a fall stays a negative number, not text and not
// neutralised as a formula), blanks where a product has fewer figures or no
// name; every record with its outcome.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <regex>

#include "export/read_back.h"
#include "export/report_tables.h"
#include "export/save.h"

namespace jdsales {
namespace {

// Saves one row per case to a CSV and compares the fields read back, with the time column checked
// separately from the rest.
TEST(HistoryTable, ChangeIsLatestLessPreviousAndBlankWithoutTwoFigures) {
  struct HistoryCase {
    const char* sku;
    std::optional<std::int64_t> latest;
    std::optional<std::int64_t> previous;
    const char* name;
    std::vector<std::string> csvRow;  // as read back, without the time column
  };
  // 1200 after 1000 gives 200, and 995 after 1000 gives -5 as a bare number. With either figure
  // missing the change is blank. In the last case LLONG_MAX less -1 would not fit in 64 bits, so
  // the change is blank there too, and the 19-digit figure comes back in the ="..." form.
  const std::vector<HistoryCase> cases = {
      {"100012345678", 1200, 1000, "连衣裙 夏", {"=\"100012345678\"", "连衣裙 夏", "1200", "1000", "200", "3"}},
      {"10001234567890", 995, 1000, "", {"=\"10001234567890\"", "", "995", "1000", "-5", "3"}},
      {"100000000001", 700, std::nullopt, "a,\"b\"", {"=\"100000000001\"", "a,\"b\"", "700", "", "", "3"}},
      {"100000000002", std::nullopt, 50, "", {"=\"100000000002\"", "", "", "50", "", "3"}},
      {"100000000003", LLONG_MAX, -1, "", {"=\"100000000003\"", "", "=\"9223372036854775807\"", "-1", "", "3"}},
  };
  std::vector<HistoryRow> rows;
  auto when = std::chrono::system_clock::from_time_t(1'780'000'000);
  // Every row shares one time and a count of 3, which is why each csvRow ends in "3".
  for (const auto& c : cases) rows.push_back({c.sku, c.latest, c.previous, when, 3, c.name});

  test::ScratchFolder folder;
  ASSERT_TRUE(SaveTable(HistoryTable(rows), folder / "history.csv").ok());
  nlohmann::json read = test::ReadBack(folder / "history.csv", ExportFormat::kCsv);
  // Stops the test on a wrong row count, since the loop below indexes read["rows"] up to
  // cases.size().
  ASSERT_EQ(read["rows"].size(), cases.size() + 1);
  EXPECT_EQ(read["rows"][0],
            nlohmann::json::array({"SKU", "名称", "最新月销", "上次月销", "变化", "最新时间", "查询次数"}));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].sku);
    // Row 0 is the header, so case i is read from row i + 1.
    auto row = read["rows"][i + 1].get<std::vector<std::string>>();
    ASSERT_EQ(row.size(), 7u);
    EXPECT_EQ(row[5], LocalTimeText(when));
    // Dropping the time at index 5 leaves six fields that line up with csvRow.
    row.erase(row.begin() + 5);
    EXPECT_EQ(row, cases[i].csvRow);
  }
}

// Pins how the outcome column follows from figure and failure text: a figure gives 成功, even when
// it is 0; without one the failure text is shown as it is, or 失败 if that text is empty.
TEST(HistoryRecordTable, EveryRecordWithItsNameTimeFigureAndOutcome) {
  const auto when = std::chrono::system_clock::from_time_t(1'780'000'000);
  const std::vector<HistoryRecordRow> rows = {
      {"100012345678", "连衣裙", when, 1200, ""},
      {"100012345678", "连衣裙", when + std::chrono::hours(1), std::nullopt, "登录已过期"},
      {"99", "", when, 0, ""},
      {"99", "", when, std::nullopt, ""},
  };
  test::ScratchFolder folder;
  ASSERT_TRUE(SaveTable(HistoryRecordTable(rows), folder / "records.csv").ok());
  const nlohmann::json read = test::ReadBack(folder / "records.csv", ExportFormat::kCsv);
  const std::vector<std::vector<std::string>> expected = {
      {"SKU", "名称", "时间", "月销", "结果"},
      {"=\"100012345678\"", "连衣裙", LocalTimeText(when), "1200", "成功"},
      {"=\"100012345678\"", "连衣裙", LocalTimeText(when + std::chrono::hours(1)), "", "登录已过期"},
      {"=\"99\"", "", LocalTimeText(when), "0", "成功"},
      {"=\"99\"", "", LocalTimeText(when), "", "失败"},
  };
  // Compares header and rows in one go, so a missing, extra or reordered record fails as well.
  EXPECT_EQ(read["rows"].get<std::vector<std::vector<std::string>>>(), expected);
}

}  // namespace
}  // namespace jdsales
