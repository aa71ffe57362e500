// The window and the command line keep a finished query alike: the same
// history record and the same exported row from what each holds of it, with
// the GBK texts read back as UTF-8 and the input as the user gave it.
#include "query/kept_results.h"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace jdsales {
namespace {

struct Case {
  const char* name;
  std::string input;  // UTF-8
  std::string sku;
  std::optional<std::int64_t> figure;
  std::string reason;  // UTF-8; what the query said beside the figure
  std::string keptFailure;
};

TEST(KeptResultsTest, BothProgramsKeepAQueryAlike) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
  const Case cases[] = {
      {"answered", "https://item.jd.com/100012043978.html", "100012043978", 4200, "", ""},
      {"a real zero is a figure", "100", "100", 0, "", ""},
      {"failed, in Chinese", "链接 100", "100", std::nullopt, "服务器响应超时，请稍后再试",
       "服务器响应超时，请稍后再试"},
      {"no SKU in the line", "没有商品", "", std::nullopt, "未找到SKU", "未找到SKU"},
      {"a stray reason beside a figure is not kept", "7", "7", 9, "旧的原因", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FinishedQuery window{Utf8ToGbk(c.input), Utf8ToGbk(c.sku), c.figure, Utf8ToGbk(c.reason), at};
    LineOutcome line;
    line.result.sku = Utf8ToGbk(c.sku);
    line.result.figure = c.figure;
    line.result.reason = Utf8ToGbk(c.reason);
    line.state = LineState::kAnswered;
    line.at = at;

    const history::QueryRecord expected{c.sku, c.input, c.figure, c.keptFailure, 1'700'000'000'123};
    EXPECT_EQ(HistoryRecordOf(window), expected);
    EXPECT_EQ(HistoryRecordOf(c.input, line), expected);

    const BatchLineResult batchLine{BatchLine{3, Utf8ToGbk(c.input), Utf8ToGbk(c.sku)}, c.figure, true,
                                    Utf8ToGbk(c.reason), at};
    for (const BatchResultRow& row : {ExportRowOf(batchLine), ExportRowOf(3, c.input, line)}) {
      EXPECT_EQ(row.lineNumber, 3);
      EXPECT_EQ(row.input, c.input);
      EXPECT_EQ(row.sku, c.sku);
      EXPECT_EQ(row.sales, c.figure);
      EXPECT_EQ(row.failure, c.keptFailure);
      EXPECT_EQ(row.queriedAt, at);
    }
  }
}

// The command line reads its lines as UTF-8; one GBK cannot hold is kept as
// given, not as the '?' a trip through GBK would leave.
TEST(KeptResultsTest, ACommandLineInputOutsideGbkIsKeptAsGiven) {
  const std::string input = "100 \xF0\x9F\x98\x80";  // an emoji
  LineOutcome line;
  line.result.sku = "100";
  line.result.figure = 1;
  EXPECT_EQ(HistoryRecordOf(input, line).inputLine, input);
  EXPECT_EQ(ExportRowOf(1, input, line).input, input);
}

}  // namespace
}  // namespace jdsales
