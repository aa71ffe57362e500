#include "query/query_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "query/fake_query_window.h"
#include "query/login_expiry.h"

namespace jdsales {
namespace {

using test::FakeEstimator;
using test::FakeQueryWindow;

constexpr const char* kHost = "item.jd.com";
constexpr const char* kWhen = "2021年8月2日11时35分28秒";
const std::string kSuccess = std::string("获取月销成功且复制到剪贴板 - ") + kWhen;

class QueryCommandsTest : public ::testing::Test {
 protected:
  std::shared_ptr<ControlsLifetime> lifetime_ = std::make_shared<ControlsLifetime>();
  FakeQueryWindow window_;
  FakeEstimator estimator_;
  QueryCommands commands_{window_, estimator_, kHost, lifetime_};
};

TEST_F(QueryCommandsTest, BatchTable) {
  struct Case {
    const char* name;
    std::string input;
    std::map<std::string, FakeEstimator::Reply> replies;
    std::vector<std::string> skus;  // requested, in order
    std::string results, status;
    int eventRuns;
  } cases[] = {
      {"empty line inside and line break at the end", "11\r\n\r\n33\r\n", {}, {"11", "33"}, "11\r\n33", kSuccess, 3},
      {"a line break alone", "\r\n", {}, {}, "", kSuccess, 1},
      {"links and SKUs",
       "https://item.jd.com/11.html?a=b\r\nitem.jd.com/22.html#x\r\n33",
       {},
       {"11", "22", "33"},
       "11\r\n22\r\n33",
       kSuccess,
       3},
      {"a failing line between two good ones",
       "11\r\n22\r\n33",
       {{"22", test::NoReply()}},
       {"11", "22", "33"},
       "11\r\n失败\r\n33",
       std::string("获取月销完成：成功2个，失败1个，结果已复制到剪贴板 - ") + kWhen,
       3},
      {"negative and zero figures",
       "44\r\n55",
       {{"44", test::Figure("-12")}, {"55", test::Figure("0")}},
       {"44", "55"},
       "-12\r\n0",
       kSuccess,
       2},
      {"a line of spaces sends the empty SKU",
       "11\r\n   ",
       {{"", test::Figure("\"\"")}},
       {"11", ""},
       "11\r\n失败",
       std::string("获取月销完成：成功1个，失败1个，结果已复制到剪贴板 - ") + kWhen,
       2},
      {"a CR or LF alone does not split",
       "11\n22\r33",
       {},
       {""},
       "失败",
       std::string("获取月销完成：成功0个，失败1个，结果已复制到剪贴板 - ") + kWhen,
       1},
      {"every kind of failure",
       "1\r\n2\r\n3\r\n4",
       {{"1", test::Status(500, "{}")},
        {"2", {"<html>", {EstimateFailure::kUndecodableBody, 200, "application/json"}}},
        {"3", test::Figure("\"many\"")},
        {"4", {"", {EstimateFailure::kNone, 200, "application/json"}}}},
       {"1", "2", "3", "4"},
       "失败\r\n失败\r\n失败\r\n失败",
       std::string("获取月销完成：成功0个，失败4个，结果已复制到剪贴板 - ") + kWhen,
       4},
      {"expired login",
       "11\r\n401\r\n403\r\n44",
       {{"401", test::Status(401, R"({"code":401})")}, {"403", test::Status(403, "")}},
       {"11", "401", "403", "44"},
       "11\r\n失败\r\n失败\r\n44",
       std::string("获取月销完成：成功2个，失败2个（登录已过期，请重新登录），结果已复制到剪贴板 - ") + kWhen,
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeQueryWindow window;
    FakeEstimator estimator;
    estimator.replies = c.replies;
    QueryCommands commands(window, estimator, kHost, std::make_shared<ControlsLifetime>());
    window.SetUtf8Text(QueryControl::kBatchInput, c.input);
    window.SetUtf8Text(QueryControl::kBatchResults, "earlier results");
    window.SetUtf8Text(QueryControl::kSingleFigure, "月销：9");

    commands.RunBatchQuery();

    EXPECT_EQ(estimator.requestedSkus, c.skus);
    EXPECT_EQ(window.Utf8Text(QueryControl::kBatchResults), c.results);
    EXPECT_EQ(window.clipboard, c.results);
    EXPECT_EQ(window.Utf8Text(QueryControl::kStatus), c.status);
    EXPECT_EQ(window.pendingEventRuns, c.eventRuns);
    EXPECT_EQ(window.Utf8Text(QueryControl::kSingleFigure), "月销：9");
  }
}

TEST_F(QueryCommandsTest, BatchWritesResultsOneLineAtATime) {
  window_.SetUtf8Text(QueryControl::kBatchInput, "11\r\n\r\n33");
  commands_.RunBatchQuery();
  const std::vector<std::string> expected = {
      "set results: ", "set results: 11", "append results: \r\n33", "clipboard: 11\r\n33", "set status: " + kSuccess,
  };
  EXPECT_EQ(window_.log, expected);
}

TEST_F(QueryCommandsTest, EmptyBatchInputChangesNothing) {
  window_.SetUtf8Text(QueryControl::kBatchResults, "kept");
  commands_.RunBatchQuery();
  EXPECT_TRUE(window_.log.empty());
  EXPECT_TRUE(estimator_.requestedSkus.empty());
  EXPECT_EQ(window_.Utf8Text(QueryControl::kBatchResults), "kept");
  EXPECT_FALSE(window_.clipboard);
}

TEST_F(QueryCommandsTest, ExpiredLoginIsReportedOncePerBatch) {
  estimator_.replies = {{"1", test::Status(401, "{}")}, {"2", test::HtmlPage()}};
  window_.SetUtf8Text(QueryControl::kBatchInput, "1\r\n2\r\n3");
  commands_.RunBatchQuery();
  EXPECT_EQ(std::count(window_.log.begin(), window_.log.end(), "login expired"), 1);
  EXPECT_EQ(window_.Utf8Text(QueryControl::kBatchResults), "失败\r\n失败\r\n3");
}

TEST_F(QueryCommandsTest, SecondBatchClickedBetweenLinesRunsNested) {
  window_.SetUtf8Text(QueryControl::kBatchInput, "1\r\n2");
  bool clicked = false;
  window_.onPendingEvents = [&] {
    if (clicked) return;
    clicked = true;
    window_.SetUtf8Text(QueryControl::kBatchInput, "7\r\n8");
    commands_.RunBatchQuery();
  };
  commands_.RunBatchQuery();
  // The outer batch goes on with the lines it split at its start and appends
  // to what the nested one left.
  EXPECT_EQ(estimator_.requestedSkus, (std::vector<std::string>{"1", "7", "8", "2"}));
  EXPECT_EQ(window_.Utf8Text(QueryControl::kBatchResults), "7\r\n8\r\n2");
  EXPECT_EQ(window_.clipboard, "7\r\n8\r\n2");
}

TEST_F(QueryCommandsTest, ClosingTheWindowBetweenLinesStopsTheBatch) {
  window_.SetUtf8Text(QueryControl::kBatchInput, "1\r\n2\r\n3");
  window_.onPendingEvents = [&] {
    lifetime_->MarkClosing();
    window_.destroyed = true;  // any later call on the window fails the test
  };
  commands_.RunBatchQuery();
  EXPECT_EQ(estimator_.requestedSkus, std::vector<std::string>{"1"});
  EXPECT_FALSE(window_.clipboard);
}

TEST_F(QueryCommandsTest, ClosingDuringANestedCommandStopsBothBatches) {
  window_.SetUtf8Text(QueryControl::kBatchInput, "1\r\n2");
  int depth = 0;
  window_.onPendingEvents = [&] {
    if (depth++ == 0) {
      commands_.RunBatchQuery();  // the nested batch is closed under
    } else {
      lifetime_->MarkClosing();
      window_.destroyed = true;
    }
  };
  commands_.RunBatchQuery();
  EXPECT_EQ(estimator_.requestedSkus, (std::vector<std::string>{"1", "1"}));
}

TEST_F(QueryCommandsTest, SingleQueryShowsAndCopiesTheFigure) {
  struct Case {
    std::string input;
    FakeEstimator::Reply reply;
    std::string sku, label;
    std::optional<std::string> clipboard;
    std::string status;
    bool expired;
  } cases[] = {
      {"https://item.jd.com/100006723433.html", test::Figure("12345"), "100006723433", "月销：12345", "12345", kSuccess,
       false},
      {"100006723433", test::Figure("-7"), "100006723433", "月销：-7", "-7", kSuccess, false},
      {"100006723433", test::Figure("0"), "100006723433", "月销：0", "0", kSuccess, false},
      {"", test::Figure("9223372036854775807"), "", "月销：9223372036854775807", "9223372036854775807", kSuccess,
       false},
      {"100006723433", test::NoReply(), "100006723433", "月销：失败", std::nullopt,
       std::string("获取月销失败：无法连接服务器，请检查网络 - ") + kWhen, false},
      {"100006723433", test::Status(502, "{}"), "100006723433", "月销：失败", std::nullopt,
       std::string("获取月销失败：服务器返回错误 502 - ") + kWhen, false},
      {"100006723433", test::Figure("null"), "100006723433", "月销：失败", std::nullopt,
       std::string("获取月销失败：回复中没有月销数据 - ") + kWhen, false},
      {"100006723433", test::Status(401, R"({"msg":"未登录"})"), "100006723433", "月销：失败", std::nullopt,
       std::string("获取月销失败：登录已过期，请重新登录 - ") + kWhen, true},
      {"100006723433", test::HtmlPage(), "100006723433", "月销：失败", std::nullopt,
       std::string("获取月销失败：登录已过期，请重新登录 - ") + kWhen, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.status);
    FakeQueryWindow window;
    FakeEstimator estimator;
    estimator.replies[c.sku] = c.reply;
    QueryCommands commands(window, estimator, kHost, nullptr);
    window.SetUtf8Text(QueryControl::kSingleInput, c.input);
    window.SetUtf8Text(QueryControl::kBatchResults, "untouched");

    commands.RunSingleQuery();

    EXPECT_EQ(estimator.requestedSkus, std::vector<std::string>{c.sku});
    EXPECT_EQ(window.Utf8Text(QueryControl::kSingleFigure), c.label);
    EXPECT_EQ(window.clipboard, c.clipboard);
    EXPECT_EQ(window.Utf8Text(QueryControl::kStatus), c.status);
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "login expired"), c.expired ? 1 : 0);
    EXPECT_EQ(window.Utf8Text(QueryControl::kBatchResults), "untouched");
    EXPECT_EQ(window.pendingEventRuns, 0);
  }
}

// The status line tells why a request got no reply from the HTTP layer's
// reason, never from libcurl's wording, and no two reasons read alike.
TEST_F(QueryCommandsTest, EachNoReplyReasonHasItsOwnStatusText) {
  const std::pair<HttpFailure, std::string> cases[] = {
      {HttpFailure::kTimeout, "服务器响应超时，请稍后再试"},
      {HttpFailure::kCertificate, "服务器证书无效，连接已中止"},
      {HttpFailure::kConnect, "无法连接服务器，请检查网络"},
      {HttpFailure::kTls, "无法与服务器建立加密连接"},
      {HttpFailure::kConnectionLost, "与服务器的连接中断，请稍后再试"},
      {HttpFailure::kProtocol, "服务器的回复格式错误"},
      {HttpFailure::kRedirect, "服务器重定向过多或转向不安全的地址"},
      {HttpFailure::kSizeLimit, "服务器的回复过大"},
      {HttpFailure::kCancelled, "查询已取消"},
      {HttpFailure::kOutOfMemory, "内存不足，查询未完成"},
      {HttpFailure::kInvalidRequest, "查询地址无效"},
      {HttpFailure::kOther, "网络请求失败，请稍后再试"},
  };
  std::set<std::string> seen;
  for (const auto& [failure, text] : cases) {
    SCOPED_TRACE(text);
    FakeQueryWindow window;
    FakeEstimator estimator;
    estimator.replies["5"] = test::NoReply(failure);
    QueryCommands commands(window, estimator, kHost, nullptr);
    window.SetUtf8Text(QueryControl::kSingleInput, "5");
    commands.RunSingleQuery();
    EXPECT_EQ(window.Utf8Text(QueryControl::kStatus), "获取月销失败：" + text + " - " + kWhen);
    EXPECT_EQ(window.Utf8Text(QueryControl::kSingleFigure), "月销：失败");
    EXPECT_TRUE(seen.insert(text).second);
  }
}

TEST_F(QueryCommandsTest, ClearMakesFiveWritesInOrder) {
  commands_.Clear();
  const std::vector<std::string> expected = {
      "set single input: ",
      "set batch input: ",
      "set results: ",
      "set figure: 月销",
      "set status: 已清空，请在下面输入SKU或者PC商品链接",
  };
  EXPECT_EQ(window_.log, expected);
}

TEST(DateTimeText, DropsTheTrailingZeroParts) {
  struct Case {
    LocalDateTime moment;
    const char* expected;
  } cases[] = {
      {{2021, 8, 2, 11, 35, 28, 999}, "2021年8月2日11时35分28秒"},
      {{2021, 8, 2, 9, 5, 0, 0}, "2021年8月2日9时5分"},
      {{2021, 8, 2, 0, 0, 7, 0}, "2021年8月2日0时0分7秒"},
      {{2021, 8, 2, 0, 0, 0, 500}, "2021年8月2日"},
      {{2021, 12, 31, 23, 0, 0, 0}, "2021年12月31日23时"},
      {{2021, 1, 1, 10, 0, 5, 0}, "2021年1月1日10时0分5秒"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GbkToUtf8(DateTimeText(c.moment)), c.expected);
  }
}

TEST(MeansLoginExpired, StatusesAndPagesThatMeanLogInAgain) {
  struct Case {
    EstimateOutcome outcome;
    std::string reply;
    bool expired;
  } cases[] = {
      {{EstimateFailure::kHttpStatus, 401, "application/json"}, R"({"code":401})", true},
      {{EstimateFailure::kHttpStatus, 403, ""}, "", true},
      {{EstimateFailure::kNone, 200, "text/html; charset=utf-8"}, "<html></html>", true},
      {{EstimateFailure::kNone, 200, "TEXT/HTML"}, "", true},
      {{EstimateFailure::kNone, 200, ""}, "  \r\n<!DOCTYPE html>", true},
      {{EstimateFailure::kNone, 200, "text/plain"}, "<html>", true},
      {{EstimateFailure::kNone, 200, "application/json"}, R"({"data":{"totalUV":1}})", false},
      {{EstimateFailure::kNone, 200, "application/json"}, "<not json but says json>", false},
      {{EstimateFailure::kNone, 200, ""}, "", false},
      {{EstimateFailure::kHttpStatus, 500, "text/html"}, "<html>", false},
      {{EstimateFailure::kHttpStatus, 302, "text/html"}, "<html>", false},
      {{EstimateFailure::kNoReply, 0, ""}, "", false},
      {{EstimateFailure::kUndecodableBody, 200, "text/html"}, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MeansLoginExpired(c.outcome, Utf8ToGbk(c.reply)), c.expired)
        << c.outcome.httpStatus << " " << c.outcome.contentType << " " << c.reply;
  }
}

}  // namespace
}  // namespace jdsales
