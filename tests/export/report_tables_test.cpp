// The history table as a seller reads it back: the change between the last
// two figures (a fall stays a negative number, not text and not neutralised
// as a formula), blanks where a product has fewer figures.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <regex>

#include "export/read_back.h"
#include "export/report_tables.h"
#include "export/save.h"

namespace jdsales {
namespace {

TEST(HistoryTable, ChangeIsLatestLessPreviousAndBlankWithoutTwoFigures) {
  struct HistoryCase {
    const char* sku;
    std::optional<std::int64_t> latest;
    std::optional<std::int64_t> previous;
    std::vector<std::string> csvRow;  // as read back, without the time column
  };
  const std::vector<HistoryCase> cases = {
      {"100012345678", 1200, 1000, {"=\"100012345678\"", "1200", "1000", "200", "3"}},
      {"10001234567890", 995, 1000, {"=\"10001234567890\"", "995", "1000", "-5", "3"}},
      {"100000000001", 700, std::nullopt, {"=\"100000000001\"", "700", "", "", "3"}},
      {"100000000002", std::nullopt, 50, {"=\"100000000002\"", "", "50", "", "3"}},
      {"100000000003", LLONG_MAX, -1, {"=\"100000000003\"", "=\"9223372036854775807\"", "-1", "", "3"}},
  };
  std::vector<HistoryRow> rows;
  auto when = std::chrono::system_clock::from_time_t(1'780'000'000);
  for (const auto& c : cases) rows.push_back({c.sku, c.latest, c.previous, when, 3});

  test::ScratchFolder folder;
  ASSERT_TRUE(SaveTable(HistoryTable(rows), folder / "history.csv").ok());
  nlohmann::json read = test::ReadBack(folder / "history.csv", ExportFormat::kCsv);
  ASSERT_EQ(read["rows"].size(), cases.size() + 1);
  EXPECT_EQ(read["rows"][0], nlohmann::json::array({"SKU", "最新月销", "上次月销", "变化", "最新时间", "查询次数"}));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].sku);
    auto row = read["rows"][i + 1].get<std::vector<std::string>>();
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[4], LocalTimeText(when));
    row.erase(row.begin() + 4);
    EXPECT_EQ(row, cases[i].csvRow);
  }
}

TEST(LocalTimeText, IsTheLocalTimeToTheSecond) {
  std::time_t seconds = 1'780'000'123;
  std::string text = LocalTimeText(std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(999));
  ASSERT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << text;
  std::tm parsed{};
  ASSERT_NE(::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parsed), nullptr);
  parsed.tm_isdst = -1;
  EXPECT_EQ(std::mktime(&parsed), seconds);
}

}  // namespace
}  // namespace jdsales
