/*
 * Drives QueryCommands through a fake window and a fake estimator, without threads or a network. A
 * test sets the input texts, starts a query, hands out answers in the order it wants and then
 * reads the texts, the write log and the estimator's records. Answer runs the commands' callback
 * before it returns, so the state can be checked right after it. A SKU without a scripted reply
 * comes back as its own figure, which shows at once whether a result sits on the right line. Later
 * tests add a recorder for finished queries, and the last two check plain functions by table.
 */
#include "query/query_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "http/request_engine.h"
#include "query/fake_query_window.h"
#include "query/login_expiry.h"

namespace jdsales {
namespace {

using test::FakeAsyncEstimator;
using test::FakeQueryWindow;

constexpr const char* kHost = "item.jd.com";
// The fake window's fixed clock as the status line writes it; its 512 milliseconds do not show.
constexpr const char* kWhen = "2021年8月2日11时35分28秒";
// Expected when all lines of a batch got a figure, and also for a batch without any line. As soon
// as one line has none, the status is built by Done with the counts.
const std::string kSuccess = std::string("获取月销成功且复制到剪贴板 - ") + kWhen;

std::string Done(const std::string& counts) { return "获取月销完成：" + counts + "，结果已复制到剪贴板 - " + kWhen; }

// "1\r\n2\r\n...\r\n<count>"
std::string NumberLines(int count) {
  std::string text;
  // The break goes in front of all numbers but the first, so the text ends without one, just as
  // the results box does.
  for (int i = 1; i <= count; ++i) text += (i > 1 ? "\r\n" : "") + std::to_string(i);
  return text;
}

class QueryCommandsTest : public ::testing::Test {
 protected:
  // The limit is set before the run because RunBatchQuery sends the first requests itself, as many
  // as the limit allows.
  void StartBatch(const std::string& input, int inFlight) {
    commands_.SetMaxInFlight(inFlight);
    window_.SetUtf8Text(QueryControl::kBatchInput, input);
    commands_.RunBatchQuery();
  }
  std::string Results() const { return window_.Utf8Text(QueryControl::kBatchResults); }

  FakeQueryWindow window_;
  FakeAsyncEstimator estimator_;
  // Declared last and so destroyed first, while the window and the estimator it uses still exist.
  QueryCommands commands_{window_, estimator_, kHost};
};

// Whole batches, their answers handed out newest first so that every line
// but the last completes before the ones above it.
TEST_F(QueryCommandsTest, BatchTable) {
  // SKUs missing from replies are answered with themselves as the figure, so an empty map means
  // that all lines succeed.
  struct Case {
    const char* name;
    std::string input;
    std::map<std::string, test::Reply> replies;
    std::vector<std::string> skus;  // requested, in order
    std::string results, status;
  } cases[] = {
      {"empty line inside and line break at the end", "11\r\n\r\n33\r\n", {}, {"11", "33"}, "11\r\n33", kSuccess},
      {"a line break alone", "\r\n", {}, {}, "", kSuccess},
      {"links and SKUs",
       "https://item.jd.com/11.html?a=b\r\nitem.jd.com/22.html#x\r\n33",
       {},
       {"11", "22", "33"},
       "11\r\n22\r\n33",
       kSuccess},
      {"spaces and tabs around a line are dropped; a line of them is empty",
       "11 \r\n\thttps://item.jd.com/22.html\t \r\n \t \r\n  33",
       {},
       {"11", "22", "33"},
       "11\r\n22\r\n33",
       kSuccess},
      {"spaces inside a line stay, and a line without a SKU is not sent",
       "1 1",
       {},
       {},
       "未找到SKU",
       Done("成功0个，失败0个，未找到SKU1个")},
      {"spreadsheet rows and labels; full-width blanks make an empty line",
       "名称\t11\r\n22,\r\n　 \r\nSKU：33　\r\n华为\r\n备注，https://item.jd.com/44.html",
       {{"33", test::NoReply()}},
       {"11", "22", "33", "44"},
       "11\r\n22\r\n失败\r\n未找到SKU\r\n44",
       Done("成功3个，失败1个（网络正常，但京东服务器未给出结果：请稍后再试），未找到SKU1个")},
      {"a failing line between two good ones",
       "11\r\n22\r\n33",
       {{"22", test::NoReply()}},
       {"11", "22", "33"},
       "11\r\n失败\r\n33",
       Done("成功2个，失败1个（网络正常，但京东服务器未给出结果：请稍后再试）")},
      {"negative and zero figures",
       "44\r\n55",
       {{"44", test::Figure("-12")}, {"55", test::Figure("0")}},
       {"44", "55"},
       "-12\r\n0",
       kSuccess},
      {"a CR or LF alone does not split", "11\n22\r33", {}, {}, "未找到SKU", Done("成功0个，失败0个，未找到SKU1个")},
      {"every kind of failure",
       "1\r\n2\r\n3\r\n4",
       {{"1", test::Status(500, "{}")},
        {"2", {"<html>", {EstimateFailure::kUndecodableBody, 200, "application/json"}}},
        {"3", test::Figure("\"many\"")},
        {"4", {"", {EstimateFailure::kNone, 200, "application/json"}}}},
       {"1", "2", "3", "4"},
       "失败\r\n失败\r\n失败\r\n失败",
       Done("成功0个，失败4个（网络正常，但京东服务器未给出结果：请稍后再试）")},
      {"the machine's own trouble is told before the store's",
       "1\r\n2",
       {{"1", test::NoReply(HttpFailure::kConnect)}, {"2", test::NoReply(HttpFailure::kNoNetwork)}},
       {"1", "2"},
       "失败\r\n失败",
       Done("成功0个，失败2个（本机没有网络连接，查询未能发出：请检查网线或无线网络）")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New fakes for each case, so counts, log and clipboard hold nothing of the case before.
    FakeQueryWindow window;
    FakeAsyncEstimator estimator;
    estimator.replies = c.replies;
    QueryCommands commands(window, estimator, kHost);
    window.SetUtf8Text(QueryControl::kBatchInput, c.input);
    // Text from earlier on: the batch must replace the old results, even when it has none of its
    // own, and must leave the single query's figure alone.
    window.SetUtf8Text(QueryControl::kBatchResults, "earlier results");
    window.SetUtf8Text(QueryControl::kSingleFigure, "月销：9");

    commands.RunBatchQuery();
    // Also answers the lines that are only sent once an earlier answer has made room.
    estimator.AnswerAllNewestFirst();

    EXPECT_EQ(estimator.startedSkus, c.skus);
    EXPECT_EQ(window.Utf8Text(QueryControl::kBatchResults), c.results);
    // An optional equals a string only if it holds one, so the clipboard must have been written
    // even where the result is empty.
    EXPECT_EQ(window.clipboard, c.results);
    EXPECT_EQ(window.Utf8Text(QueryControl::kStatus), c.status);
    EXPECT_EQ(window.Utf8Text(QueryControl::kSingleFigure), "月销：9");
    EXPECT_FALSE(window.batchRunning);
    EXPECT_FALSE(commands.batchRunning());
  }
}

// Many lines answered in a scrambled order under each in-flight limit: never
// more out than the limit, the box only ever holds the finished prefix of the
// input, and each line ends with exactly its own result.
TEST_F(QueryCommandsTest, ResultsKeepInputOrderWithSeveralInFlight) {
  constexpr int kLines = 40;
  for (int limit : {1, 3, 4, 16, 99}) {
    SCOPED_TRACE(limit);
    FakeQueryWindow window;
    FakeAsyncEstimator estimator;
    QueryCommands commands(window, estimator, kHost);
    commands.SetMaxInFlight(limit);
    window.SetUtf8Text(QueryControl::kBatchInput, NumberLines(kLines));
    commands.RunBatchQuery();
    // A limit above kMaxHostConnections has to be cut down to it, which is what asking for 99
    // tries out.
    const std::size_t expectedOut = std::min(limit, kMaxHostConnections);
    EXPECT_EQ(estimator.outstanding(), expectedOut);

    // A fixed seed, so the order is scrambled but the same in each run.
    unsigned pick = 7;
    while (estimator.outstanding() > 0) {
      const std::vector<std::string> out = estimator.outstandingSkus();
      pick = pick * 1103515245u + 12345u;
      // Uses the higher bits, as the lowest bits of such a generator repeat after a few steps: the
      // last one merely alternates.
      ASSERT_TRUE(estimator.Answer(out[(pick >> 8) % out.size()]));
      const std::string shown = window.Utf8Text(QueryControl::kBatchResults);
      EXPECT_EQ(shown, NumberLines(kLines).substr(0, shown.size()));
      EXPECT_TRUE(shown.empty() || NumberLines(kLines).size() == shown.size() ||
                  NumberLines(kLines).compare(shown.size(), 2, "\r\n") == 0)
          << "a partial line: " << shown;
    }
    // The peak over the whole run, so a refill after an answer may not pass the limit either.
    EXPECT_EQ(estimator.mostOut, expectedOut);
    EXPECT_EQ(estimator.startedSkus.size(), static_cast<std::size_t>(kLines));
    EXPECT_EQ(window.Utf8Text(QueryControl::kBatchResults), NumberLines(kLines));
    EXPECT_EQ(window.clipboard, NumberLines(kLines));
    EXPECT_EQ(window.Utf8Text(QueryControl::kStatus), kSuccess);
    EXPECT_EQ(window.progress.done, kLines);
    EXPECT_EQ(window.progress.total, kLines);
  }
}

TEST_F(QueryCommandsTest, EarlyAnswersWaitForTheLinesAboveThem) {
  estimator_.replies["2"] = test::NoReply();
  // A limit of 3 sends all three lines at once, so they can be answered from the bottom up.
  StartBatch("1\r\n2\r\n3", 3);
  EXPECT_EQ(window_.Utf8Text(QueryControl::kStatus), "正在批量查询，共3行…");
  EXPECT_TRUE(window_.batchRunning);

  estimator_.Answer("3");
  estimator_.Answer("2");
  EXPECT_EQ(Results(), "");
  // Progress counts finished lines whether or not they are shown yet, so it is ahead of the
  // results box here.
  EXPECT_EQ(window_.progress.done, 2);
  EXPECT_EQ(window_.progress.failed, 1);
  EXPECT_FALSE(window_.clipboard);

  estimator_.Answer("1");
  const std::vector<std::string> writes(window_.log.end() - 6, window_.log.end());
  const std::vector<std::string> expected = {
      "set results: 1",
      "append results: \r\n失败",
      "append results: \r\n3",
      "clipboard: 1\r\n失败\r\n3",
      "set status: " + Done("成功2个，失败1个（网络正常，但京东服务器未给出结果：请稍后再试）"),
      "batch running: 0",
  };
  EXPECT_EQ(writes, expected);
}

TEST_F(QueryCommandsTest, ExpiredLoginStopsSendingAndMarksTheLinesNotSent) {
  // The two signs of a stale login: a 401, and a web page where JSON was due.
  estimator_.replies = {{"2", test::Status(401, "{}")}, {"3", test::HtmlPage()}};
  StartBatch(NumberLines(6), 3);
  estimator_.Answer("2");
  EXPECT_EQ(window_.loginExpiredCount, 1);
  // Lines 1 and 3 were out already; nothing else goes with the stale login.
  EXPECT_EQ(estimator_.outstandingSkus(), (std::vector<std::string>{"1", "3"}));
  // A second sign of the same expiry; the user must not be told again, so the count stays at 1.
  estimator_.Answer("3");
  EXPECT_TRUE(commands_.batchRunning());
  estimator_.Answer("1");

  EXPECT_EQ(estimator_.startedSkus, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(window_.loginExpiredCount, 1);
  EXPECT_EQ(Results(), "1\r\n失败\r\n失败\r\n未查询\r\n未查询\r\n未查询");
  EXPECT_EQ(window_.Utf8Text(QueryControl::kStatus), Done("成功1个，失败2个，未查询3个（登录已过期，请重新登录）"));
  EXPECT_FALSE(window_.batchRunning);
}

TEST_F(QueryCommandsTest, StopCancelsEveryRequestOutAndMarksTheRest) {
  StartBatch(NumberLines(6), 3);
  estimator_.Answer("2");
  ASSERT_EQ(estimator_.outstandingSkus(), (std::vector<std::string>{"1", "3", "4"}));
  const std::size_t cancelledBefore = estimator_.cancelled.size();

  commands_.StopBatch();

  EXPECT_EQ(estimator_.outstanding(), 0u);
  EXPECT_EQ(estimator_.cancelled.size() - cancelledBefore, 3u);
  EXPECT_EQ(estimator_.startedSkus.size(), 4u);
  EXPECT_EQ(Results(), "未查询\r\n2\r\n未查询\r\n未查询\r\n未查询\r\n未查询");
  EXPECT_EQ(window_.clipboard, Results());
  EXPECT_EQ(window_.Utf8Text(QueryControl::kStatus),
            std::string("获取月销已停止：成功1个，失败0个，未查询5个，结果已复制到剪贴板 - ") + kWhen);
  EXPECT_FALSE(window_.batchRunning);

  // What an export of the stopped batch would hold.
  const auto& lines = commands_.lastBatch();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[1].done);
  EXPECT_EQ(lines[1].figure, 2);
  // A line without an answer stays undone but carries the text shown for it, so an export can tell
  // it from a failed query.
  EXPECT_FALSE(lines[0].done);
  EXPECT_EQ(GbkToUtf8(lines[0].failure), "未查询");
  EXPECT_GE(lines[0].queriedAt, lines[1].queriedAt) << "stamped when given up";

  // A new batch may start once stopped.
  StartBatch("7", 1);
  estimator_.Answer("7");
  EXPECT_EQ(Results(), "7");
}

TEST_F(QueryCommandsTest, SecondBatchIsRefusedWhileOneRuns) {
  StartBatch("1\r\n2", 1);
  // Typed while the first batch runs. That batch took its lines when it started, so the new text
  // must not reach it.
  window_.SetUtf8Text(QueryControl::kBatchInput, "7\r\n8");
  commands_.RunBatchQuery();
  estimator_.AnswerAllNewestFirst();
  EXPECT_EQ(estimator_.startedSkus, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Results(), "1\r\n2");
  // The refusal must leave no trace in the window either, so the run is announced once.
  EXPECT_EQ(std::count(window_.log.begin(), window_.log.end(), "batch running: 1"), 1);
}

TEST_F(QueryCommandsTest, ClearAndDestructionCancelWhatIsOut) {
  StartBatch("1\r\n2", 2);
  window_.SetUtf8Text(QueryControl::kSingleInput, "5");
  commands_.RunSingleQuery();
  // Called with two batch lines and a single query out; all three must be cancelled and both
  // running marks taken back.
  commands_.Clear();
  EXPECT_EQ(estimator_.outstanding(), 0u);
  EXPECT_FALSE(window_.batchRunning);
  EXPECT_FALSE(window_.singleRunning);
  EXPECT_EQ(Results(), "");

  {
    // A second set of commands on the same fakes, in a scope of its own so that its destructor
    // runs inside the test.
    QueryCommands shortLived(window_, estimator_, kHost);
    window_.SetUtf8Text(QueryControl::kBatchInput, "1\r\n2\r\n3");
    window_.SetUtf8Text(QueryControl::kSingleInput, "4");
    shortLived.RunBatchQuery();
    shortLived.RunSingleQuery();
    // Three batch lines and the single query.
    EXPECT_EQ(estimator_.outstanding(), 4u);
  }
  // No answer can reach the destroyed commands.
  EXPECT_EQ(estimator_.outstanding(), 0u);
}

TEST_F(QueryCommandsTest, MemoryRunningOutIsShownAsAFailure) {
  estimator_.failToStart = true;
  const std::string status = std::string("获取月销失败：内存不足，查询未完成 - ") + kWhen;

  // The very first Start throws. The batch has announced itself by then or not, but either way it
  // must end up not running and with a status that says why.
  StartBatch("1\r\n2", 2);
  EXPECT_EQ(window_.Utf8Text(QueryControl::kStatus), status);
  EXPECT_FALSE(window_.batchRunning);
  EXPECT_FALSE(commands_.batchRunning());

  window_.SetUtf8Text(QueryControl::kSingleInput, "5");
  commands_.RunSingleQuery();
  EXPECT_EQ(window_.Utf8Text(QueryControl::kSingleFigure), "月销：失败");
  EXPECT_EQ(window_.Utf8Text(QueryControl::kStatus), status);
  EXPECT_FALSE(window_.singleRunning);

  // Memory running out while an answer sends the next line: the batch that
  // handles the answer ends there, as a failure.
  estimator_.failToStart = false;
  StartBatch("1\r\n2\r\n3", 1);
  estimator_.failToStart = true;
  estimator_.Answer("1");
  EXPECT_EQ(window_.Utf8Text(QueryControl::kStatus), status);
  EXPECT_FALSE(window_.batchRunning);
  EXPECT_FALSE(commands_.batchRunning());
  // No request may stay behind, or its answer would reach a batch that has already ended.
  EXPECT_EQ(estimator_.outstanding(), 0u);

  // Both commands work again once memory is there.
  estimator_.failToStart = false;
  StartBatch("1", 1);
  // The single input still holds "5" from above, hence the figure 5 below.
  commands_.RunSingleQuery();
  estimator_.AnswerAllNewestFirst();
  EXPECT_EQ(Results(), "1");
  EXPECT_EQ(window_.Utf8Text(QueryControl::kSingleFigure), "月销：5");
}

TEST_F(QueryCommandsTest, EmptyBatchInputChangesNothing) {
  window_.SetUtf8Text(QueryControl::kBatchResults, "kept");
  // Empty input differs from a lone line break: the latter runs a batch of no lines that writes
  // its status and clipboard, while this one writes nothing at all.
  commands_.RunBatchQuery();
  EXPECT_TRUE(window_.log.empty());
  EXPECT_TRUE(estimator_.startedSkus.empty());
  EXPECT_EQ(Results(), "kept");
  EXPECT_FALSE(window_.clipboard);
}

TEST_F(QueryCommandsTest, SingleQueryShowsItIsWorkingAndRunsOnce) {
  // The tab and the space around the SKU must be gone from what is sent.
  window_.SetUtf8Text(QueryControl::kSingleInput, "\t100006723433 ");
  commands_.RunSingleQuery();
  EXPECT_EQ(window_.Utf8Text(QueryControl::kSingleFigure), "月销：查询中…");
  EXPECT_TRUE(window_.singleRunning);
  // Pressed again while the first query is out: ignored, so only one request is started.
  commands_.RunSingleQuery();
  EXPECT_EQ(estimator_.startedSkus, std::vector<std::string>{"100006723433"});

  estimator_.Answer("100006723433");
  EXPECT_FALSE(window_.singleRunning);
  EXPECT_EQ(window_.Utf8Text(QueryControl::kSingleFigure), "月销：100006723433");
}

TEST_F(QueryCommandsTest, SingleQueryShowsAndCopiesTheFigure) {
  struct Case {
    std::string input;
    test::Reply reply;
    std::string sku, label;
    // Holds nothing where the query fails: the clipboard must then stay unwritten, not be emptied.
    std::optional<std::string> clipboard;
    std::string status;
    bool expired;
  } cases[] = {
      {"https://item.jd.com/100006723433.html", test::Figure("12345"), "100006723433", "月销：12345", "12345", kSuccess,
       false},
      {"100006723433", test::Figure("-7"), "100006723433", "月销：-7", "-7", kSuccess, false},
      {"100006723433", test::Figure("0"), "100006723433", "月销：0", "0", kSuccess, false},
      {"100006723433", test::Figure("9223372036854775807"), "100006723433", "月销：9223372036854775807",
       "9223372036854775807", kSuccess, false},
      {"SKU：100006723433\t华为", test::Figure("3"), "100006723433", "月销：3", "3", kSuccess, false},
      {"100006723433", test::NoReply(), "100006723433", "月销：失败", std::nullopt,
       std::string("获取月销失败：京东服务器拒绝连接，请稍后再试 - ") + kWhen, false},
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
    FakeAsyncEstimator estimator;
    // Filed under the SKU expected from the input. If the commands read another one out of a link
    // or label, Answer finds no request and the test stops there.
    estimator.replies[c.sku] = c.reply;
    QueryCommands commands(window, estimator, kHost);
    window.SetUtf8Text(QueryControl::kSingleInput, c.input);
    window.SetUtf8Text(QueryControl::kBatchResults, "untouched");

    commands.RunSingleQuery();
    ASSERT_TRUE(estimator.Answer(c.sku));

    EXPECT_EQ(estimator.startedSkus, std::vector<std::string>{c.sku});
    EXPECT_EQ(window.Utf8Text(QueryControl::kSingleFigure), c.label);
    EXPECT_EQ(window.clipboard, c.clipboard);
    EXPECT_EQ(window.Utf8Text(QueryControl::kStatus), c.status);
    // An expired login has to be reported once, apart from its text on the status line; an
    // ordinary failure must not be.
    EXPECT_EQ(window.loginExpiredCount, c.expired ? 1 : 0);
    EXPECT_EQ(window.Utf8Text(QueryControl::kBatchResults), "untouched");
  }
}

// The status line tells why a request got no reply from the HTTP layer's
// reason, never from libcurl's wording, and no two reasons read alike: only
// kOther reads as the general network failure.
TEST_F(QueryCommandsTest, EachNoReplyReasonHasItsOwnStatusText) {
  const std::string prefix = "获取月销失败：";
  const std::string suffix = " - " + std::string(kWhen);
  const std::string general = "网络请求失败，请稍后再试";
  std::set<std::string> seen;
  // Every reason after kNone, up to kOther, the enum's last.
  for (int i = static_cast<int>(HttpFailure::kNone) + 1; i <= static_cast<int>(HttpFailure::kOther); ++i) {
    const auto failure = static_cast<HttpFailure>(i);
    SCOPED_TRACE(i);
    FakeQueryWindow window;
    FakeAsyncEstimator estimator;
    estimator.replies["5"] = test::NoReply(failure);
    QueryCommands commands(window, estimator, kHost);
    window.SetUtf8Text(QueryControl::kSingleInput, "5");
    commands.RunSingleQuery();
    ASSERT_TRUE(estimator.Answer("5"));
    const std::string status = window.Utf8Text(QueryControl::kStatus);
    // Ensures that some text lies between prefix and suffix, and that the subtraction below, done
    // in unsigned numbers, cannot wrap around.
    ASSERT_GT(status.size(), prefix.size() + suffix.size()) << status;
    ASSERT_EQ(status.substr(0, prefix.size()), prefix);
    ASSERT_EQ(status.substr(status.size() - suffix.size()), suffix);
    const std::string text = status.substr(prefix.size(), status.size() - prefix.size() - suffix.size());
    // Compares two truths, so it fails both when kOther has a text of its own and when another
    // reason falls back to the general one.
    EXPECT_EQ(text == general, failure == HttpFailure::kOther) << text;
    EXPECT_EQ(window.Utf8Text(QueryControl::kSingleFigure), "月销：失败");
    // insert reports false for a text that is in the set already, which names the first reason
    // that reads like an earlier one.
    EXPECT_TRUE(seen.insert(text).second) << text;
  }
  // With kNone at 0 the loop runs as many times as kOther's value, so equal numbers mean one text
  // per reason.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(HttpFailure::kOther));
}

TEST_F(QueryCommandsTest, ClearMakesFiveWritesInOrder) {
  commands_.Clear();
  // Compared with the whole log, so this also shows that clearing while nothing runs reports no
  // end of a run. The figure goes back to its bare label.
  const std::vector<std::string> expected = {
      "set single input: ",
      "set batch input: ",
      "set results: ",
      "set figure: 月销",
      "set status: 已清空，请在下面输入SKU或者PC商品链接",
  };
  EXPECT_EQ(window_.log, expected);
}

// Holds the saves the commands hand over until the test settles them, as the
// history's thread would later on the main loop.
class FakeRecorder : public QueryRecorder {
 public:
  // Only stores the callback. The commands must finish a query without waiting for its save.
  void Record(std::vector<FinishedQuery> queries, Saved saved) override {
    handed.push_back(std::move(queries));
    pending.push_back(std::move(saved));
  }
  void Settle(const std::string& utf8Note) {
    // The text is what the save has to tell the user; an empty one stands for a save that worked.
    for (Saved& saved : pending) saved(Utf8ToGbk(utf8Note));
    pending.clear();
  }
  // One entry per call of Record, so its size counts the handovers and an entry's size counts the
  // queries in one.
  std::vector<std::vector<FinishedQuery>> handed;
  std::vector<Saved> pending;
};

class QueryHistoryTest : public QueryCommandsTest {
 protected:
  // The commands belong to the base class and exist before this body runs, so the recorder is in
  // place before a test's first query.
  QueryHistoryTest() { commands_.SetRecorder(&recorder_); }
  FakeRecorder recorder_;
};

TEST_F(QueryHistoryTest, EveryAnsweredQueryIsHandedOverOnceWithItsOutcome) {
  estimator_.replies = {{"2", test::Status(500, "{}")}};
  window_.SetUtf8Text(QueryControl::kSingleInput, "  https://item.jd.com/7.html ");
  commands_.RunSingleQuery();
  EXPECT_TRUE(recorder_.handed.empty()) << "nothing is recorded before the answer";
  estimator_.Answer("7");
  StartBatch("1\r\n2\r\n3\r\n4", 2);
  estimator_.Answer("2");
  estimator_.Answer("1");
  commands_.StopBatch();  // 3 was out and 4 never sent: neither was answered

  // The single query makes one handover and the stopped batch another, with all its answered lines
  // together.
  ASSERT_EQ(recorder_.handed.size(), 2u);
  ASSERT_EQ(recorder_.handed[0].size(), 1u);
  const FinishedQuery& single = recorder_.handed[0][0];
  // The blanks around the input are dropped, but the link is kept as given and not cut down to its
  // SKU.
  EXPECT_EQ(GbkToUtf8(single.input), "https://item.jd.com/7.html");
  EXPECT_EQ(single.sku, "7");
  EXPECT_EQ(single.figure, 7);
  // A default time point is the clock's epoch and would mean that the query was not stamped.
  EXPECT_NE(single.at, std::chrono::system_clock::time_point{});

  const std::vector<FinishedQuery>& batch = recorder_.handed[1];
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].sku, "1");
  EXPECT_EQ(batch[0].figure, 1);
  EXPECT_EQ(batch[1].sku, "2");
  EXPECT_FALSE(batch[1].figure);
  // The record keeps the reason, here with the status code, and not just the word for failure that
  // the results box shows.
  EXPECT_NE(GbkToUtf8(batch[1].failure).find("500"), std::string::npos) << GbkToUtf8(batch[1].failure);
}

// An input that names no product is neither sent nor recorded: there is no
// product whose history it could belong to.
TEST_F(QueryHistoryTest, AnInputWithoutASkuIsNotSentNorRecorded) {
  // The digits of the name are part of a longer text, so "60" must not be taken for a SKU.
  window_.SetUtf8Text(QueryControl::kSingleInput, "华为 Mate 60\t");
  commands_.RunSingleQuery();
  EXPECT_FALSE(commands_.singleRunning());
  EXPECT_EQ(window_.Utf8Text(QueryControl::kSingleFigure), "月销：失败");
  EXPECT_EQ(window_.Utf8Text(QueryControl::kStatus), std::string("获取月销失败：未找到SKU - ") + kWhen);

  StartBatch("名称\r\n1\r\nSKU：", 4);
  estimator_.Answer("1");
  EXPECT_FALSE(commands_.batchRunning());
  EXPECT_EQ(estimator_.startedSkus, std::vector<std::string>{"1"});
  EXPECT_EQ(Results(), "未找到SKU\r\n1\r\n未找到SKU");
  // Lines without a SKU count as done too; otherwise the progress would stop at 1 of 3.
  EXPECT_EQ(window_.progress.done, 3);
  ASSERT_EQ(recorder_.handed.size(), 1u);
  ASSERT_EQ(recorder_.handed[0].size(), 1u);
  EXPECT_EQ(recorder_.handed[0][0].sku, "1");
  // The export still holds every line, in input order.
  ASSERT_EQ(commands_.lastBatch().size(), 3u);
  EXPECT_EQ(GbkToUtf8(commands_.lastBatch()[0].failure), "未找到SKU");
  // The line has a text for the export but was not sent, so it is not marked as done.
  EXPECT_FALSE(commands_.lastBatch()[0].done);
}

TEST_F(QueryHistoryTest, AFailedSaveIsToldOnTheStatusLineAfterTheResult) {
  window_.SetUtf8Text(QueryControl::kSingleInput, "5");
  commands_.RunSingleQuery();
  estimator_.Answer("5");
  EXPECT_EQ(window_.Utf8Text(QueryControl::kSingleFigure), "月销：5");
  EXPECT_EQ(window_.Utf8Text(QueryControl::kStatus), kSuccess);

  // The note arrives after the result is on show. It is added behind the status and must change
  // neither the figure nor the clipboard.
  recorder_.Settle("（历史未保存：磁盘空间不足）");
  EXPECT_EQ(window_.Utf8Text(QueryControl::kSingleFigure), "月销：5");
  EXPECT_EQ(window_.Utf8Text(QueryControl::kStatus), kSuccess + "（历史未保存：磁盘空间不足）");
  EXPECT_EQ(window_.clipboard, "5");

  // A save that worked leaves the line as it is.
  commands_.RunSingleQuery();
  estimator_.Answer("5");
  // The first Settle emptied the list, so this one reaches only the second query's save.
  recorder_.Settle("");
  EXPECT_EQ(window_.Utf8Text(QueryControl::kStatus), kSuccess);
}

TEST_F(QueryHistoryTest, ANoteArrivingAfterTheCommandsAreGoneIsDropped) {
  std::vector<QueryRecorder::Saved> late;
  {
    QueryCommands shortLived(window_, estimator_, kHost);
    shortLived.SetRecorder(&recorder_);
    window_.SetUtf8Text(QueryControl::kSingleInput, "5");
    shortLived.RunSingleQuery();
    estimator_.Answer("5");
    // Takes the callbacks out while the commands still exist, so that they can be called after the
    // end of this scope.
    late = std::move(recorder_.pending);
    // A moved-from vector is valid but its content is not specified, so it is cleared to be surely
    // empty.
    recorder_.pending.clear();
  }
  const std::string before = window_.Utf8Text(QueryControl::kStatus);
  // The callbacks now outlive the commands that made them. They have to notice that and do
  // nothing, even though the window is still there to write to.
  for (auto& saved : late) saved(Utf8ToGbk("（历史未保存：磁盘空间不足）"));
  EXPECT_EQ(window_.Utf8Text(QueryControl::kStatus), before);
}

TEST(DateTimeText, DropsTheTrailingZeroParts) {
  // Zero parts are dropped from the end only: 23:00:00 keeps just the hour, while 0:00:07 keeps
  // its zeros because the seconds follow. Milliseconds do not count, so 0:00:00.500 leaves the
  // date alone.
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
  // A stated content type outweighs the body: "<" at the start of something called JSON is no
  // login page, but with no type or plain text it is. A 401 or 403 is enough by itself, while a
  // 500 with an HTML body is not. For a redirect the target decides, with "login" found in upper
  // or lower case.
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
      // A redirect is never followed; one to the login page means log in again.
      {{EstimateFailure::kRedirected, 302, "text/html", "", HttpFailure::kNone,
        "https://passport.jd.com/new/login.aspx?ReturnUrl=https%3A%2F%2Fjzt.jd.com%2F"},
       "",
       true},
      {{EstimateFailure::kRedirected, 307, "", "", HttpFailure::kNone, "/Login/index.action"}, "", true},
      {{EstimateFailure::kRedirected, 302, "text/html", "", HttpFailure::kNone, "https://another.example/x"},
       "<html>",
       false},
      {{EstimateFailure::kRedirected, 301, ""}, "", false},
      {{EstimateFailure::kNoReply, 0, ""}, "", false},
      {{EstimateFailure::kUndecodableBody, 200, "text/html"}, "", false},
  };
  for (const auto& c : cases) {
    // Converted because the check takes the reply as GBK text, the form in which the program holds
    // it.
    EXPECT_EQ(MeansLoginExpired(c.outcome, Utf8ToGbk(c.reply)), c.expired)
        << c.outcome.httpStatus << " " << c.outcome.contentType << " " << c.reply;
  }
}

}  // namespace
}  // namespace jdsales
