// The commands in process against the loopback estimate server over HTTPS,
// HTTP/1.1 and HTTP/2, with a real data folder: the saved login file and a
// real history file.
#include "cli/run_cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/answer_recorder.h"
#include "cli/interrupt_signals.h"
#include "export/read_back.h"
#include "fake_estimate_server.h"
#include "history/history_store.h"
#include "platform/http_request.h"
#include "platform/text.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace jdsales::cli {
namespace {

using test::ScratchFolder;
using namespace std::chrono_literals;

constexpr const char* kSession = "thor=SESSION42";
constexpr const char* kExpiredText = "登录已过期，请重新登录";

std::vector<std::string> Sorted(std::vector<std::string> skus) {
  std::sort(skus.begin(), skus.end());
  return skus;
}

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

class RunCliTest : public ::testing::TestWithParam<test::Protocol> {
 protected:
  static void SetUpTestSuite() { SetExtraCaFileForTests(test::CaFile()); }

  void SetUp() override {
    dataFolder_ = folder_.path() + "/";
    // The window saves the login as GBK "name=value; ..." text.
    test::WriteFile(dataFolder_ + kSavedLoginFileName, std::string("pin=\xC9\xCC\xBC\xD2; ") + kSession);
    server_ = test::StartFakeEstimateServer(GetParam(), kSession);
  }

  // `closedOut`: the results go there instead (and `out` stays empty).
  CliRun RunWith(std::vector<std::string> args, bool showProgress = false, const std::atomic<int>* interrupt = nullptr,
                 std::ostream* closedOut = nullptr) {
    std::ostringstream out;
    std::ostringstream err;
    CliEnvironment env;
    env.settings = DefaultSettings();
    env.settings.adApiHost = server_->Host();
    env.settings.adSiteHost = "ad.example.test";
    env.settings.productPageHost = "item.example.test";
    env.dataFolder = dataFolder_;
    env.version = "9.8.7";
    env.out = closedOut ? closedOut : &out;
    env.err = &err;
    env.showProgress = showProgress;
    env.interrupt = interrupt;
    CliRun run;
    run.status = RunCli(args, env);
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  std::vector<history::QueryRecord> Recorded(std::vector<std::string> skus) {
    history::HistoryStore store(dataFolder_ + kHistoryFileName);
    auto records = store.RecordsOf(skus);
    EXPECT_FALSE(records.error) << records.error.message;
    return records.value;
  }

  ScratchFolder folder_;
  std::string dataFolder_;
  std::unique_ptr<test::FakeEstimateServer> server_;
};

TEST_P(RunCliTest, QueryPrintsOneLinePerInputAndRecordsEveryResult) {
  server_->SetFigure("100012043978", 4321);
  server_->SetFigure("100008348542", 0);  // a real zero is a figure
  // A terminal in a GBK locale passes GBK arguments: shown in UTF-8 all the same.
  const std::string gbkLink = Utf8ToGbk("https://item.example.test/100012043978.html?来源=店铺");
  const CliRun run = RunWith({"query", "100012043978", "https://item.example.test/100008348542.html", gbkLink});
  EXPECT_EQ(run.status, kAllSucceeded) << run.err;
  EXPECT_EQ(run.out,
            "100012043978\t100012043978\t4321\n"
            "https://item.example.test/100008348542.html\t100008348542\t0\n"
            "https://item.example.test/100012043978.html?来源=店铺\t100012043978\t4321\n");
  EXPECT_EQ(run.err, "");

  const auto records = Recorded({"100012043978", "100008348542"});
  ASSERT_EQ(records.size(), 3u);
  // The two lines of one product were out at once: either may have been
  // answered first.
  EXPECT_EQ(records[0].figure, 4321);
  EXPECT_EQ(records[1].figure, 4321);
  EXPECT_EQ((std::set<std::string>{records[0].inputLine, records[1].inputLine}),
            (std::set<std::string>{"100012043978", "https://item.example.test/100012043978.html?来源=店铺"}));
  EXPECT_EQ(records[2].inputLine, "https://item.example.test/100008348542.html");
  EXPECT_EQ(records[2].figure, 0);
  EXPECT_GT(records[2].timeMs, history::NowUtcMs() - 60'000);
}

TEST_P(RunCliTest, FailedLinesCarryTheWindowsReasonsAndExitWithOne) {
  server_->SetFigure("111", 7);
  server_->SetStatus("222", 500);
  server_->SetFigure("333", -1);   // a reply without data.totalUV
  server_->SetStatus("444", 307);  // a redirect is not followed
  const CliRun run = RunWith({"query", "111", "222", "333", "444", "not a product"});
  EXPECT_EQ(run.status, kSomeFailed);
  EXPECT_EQ(run.out,
            "111\t111\t7\n"
            "222\t222\t服务器返回错误 500\n"
            "333\t333\t回复中没有月销数据\n"
            "444\t444\t服务器要求转到其他地址（307），查询未跟随\n"
            "not a product\t\t未找到SKU\n");
  EXPECT_EQ(Sorted(server_->Asked()), (std::vector<std::string>{"111", "222", "333", "444"}));

  const auto records = Recorded({"111", "222", "333"});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].figure, std::nullopt);
  EXPECT_EQ(records[1].failure, "服务器返回错误 500");
}

TEST_P(RunCliTest, AnExpiredLoginStopsTheRunAndSaysToLogInAgain) {
  server_->SetFigure("111", 7);
  server_->SetStatus("222", 401);
  server_->SetFigure("333", 9);
  const CliRun run = RunWith({"query", "-j", "1", "111", "222", "333"});
  EXPECT_EQ(run.status, kLoginExpired);
  EXPECT_EQ(run.out, std::string("111\t111\t7\n222\t222\t") + kExpiredText + "\n333\t333\t未查询\n");
  EXPECT_NE(run.err.find("open jdsales, log in"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("1 input(s) were not queried"), std::string::npos) << run.err;
  EXPECT_EQ(server_->Asked(), (std::vector<std::string>{"111", "222"}));
  // What was done before the login ran out is kept.
  EXPECT_EQ(Recorded({"111", "222"}).size(), 2u);
}

TEST_P(RunCliTest, WithoutAUsableSavedLoginNothingIsSent) {
  struct Case {
    const char* name;
    void (*prepare)(const std::string& loginFile);
  };
  const Case cases[] = {
      {"missing", [](const std::string& file) { ::unlink(file.c_str()); }},
      {"empty", [](const std::string& file) { test::WriteFile(file, ""); }},
      {"a folder",
       [](const std::string& file) {
         ::unlink(file.c_str());
         ::mkdir(file.c_str(), 0700);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dataFolder_ + kSavedLoginFileName;
    c.prepare(file);
    const CliRun run = RunWith({"query", "111"});
    EXPECT_EQ(run.status, kLoginExpired);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("open jdsales, log in"), std::string::npos) << run.err;
    ::rmdir(file.c_str());
  }
  EXPECT_TRUE(server_->Asked().empty());
}

// More lines than one save takes, so the run tries to save more than once.
std::vector<std::string> ManySkus() {
  std::vector<std::string> skus;
  for (std::size_t i = 0; i < 2 * kRecordAnswers + 5; ++i) skus.push_back(std::to_string(1001 + i));
  return skus;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_P(RunCliTest, AHistoryThatCannotBeWrittenCostsOnlyTheHistoryAndIsReportedOnce) {
  const std::vector<std::string> skus = ManySkus();
  std::vector<std::string> args = {"query", "-j", "1"};
  std::string expected;
  for (const std::string& sku : skus) {
    server_->SetFigure(sku, 7);
    args.push_back(sku);
    expected += sku + "\t" + sku + "\t7\n";
  }
  // A folder where the history file belongs: SQLite cannot open it.
  ASSERT_EQ(::mkdir((dataFolder_ + kHistoryFileName).c_str(), 0700), 0);
  const CliRun run = RunWith(args);
  EXPECT_EQ(run.status, kAllSucceeded);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(Count(run.err, "jdsales-cli: "), 1u) << run.err;
  EXPECT_NE(run.err.find("the history was not saved"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(std::to_string(skus.size()) + " answer(s) were not recorded"), std::string::npos) << run.err;
}

TEST_P(RunCliTest, AnswersASaveFailedToKeepAreSavedOnceTheHistoryCanBeWritten) {
  const std::vector<std::string> skus = ManySkus();
  std::vector<std::string> args = {"query", "-j", "1"};
  for (const std::string& sku : skus) {
    server_->SetFigure(sku, 7);
    args.push_back(sku);
  }
  // The last line keeps the run going until the history is usable again.
  server_->SetFigure("9999", 9, 500);
  args.push_back("9999");
  const std::string history = dataFolder_ + kHistoryFileName;
  ASSERT_EQ(::mkdir(history.c_str(), 0700), 0);
  std::thread mender([&] {
    while (server_->Asked().size() < skus.size() + 1) std::this_thread::sleep_for(10ms);
    ::rmdir(history.c_str());
  });
  const CliRun run = RunWith(args);
  mender.join();
  EXPECT_EQ(run.status, kAllSucceeded);
  // Nothing was lost, so there is nothing to report.
  EXPECT_EQ(run.err, "");
  std::vector<std::string> all = skus;
  all.push_back("9999");
  EXPECT_EQ(Recorded(all).size(), all.size());
}

TEST_P(RunCliTest, ADamagedHistoryIsKeptAsideAndTheRunSaysWhere) {
  server_->SetFigure("111", 7);
  // Not an SQLite file at all.
  test::WriteFile(dataFolder_ + kHistoryFileName, std::string(8192, 'x'));
  const CliRun run = RunWith({"query", "111"});
  EXPECT_EQ(run.status, kAllSucceeded);
  EXPECT_EQ(run.out, "111\t111\t7\n");
  EXPECT_NE(run.err.find("the damaged history file was kept aside as " + dataFolder_), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("0 products and 0 records were kept in a new file, nothing more of it could be read"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Recorded({"111"}).size(), 1u);
}

TEST_P(RunCliTest, ASkuTooLongForTheHistoryIsLeftOutAndTheRestKept) {
  server_->SetFigure("111", 7);
  const std::string longLink = "https://item.example.test/" + std::string(history::kMaxSkuBytes + 1, '9') + ".html";
  const CliRun run = RunWith({"query", longLink, "111"});
  EXPECT_EQ(run.status, kSomeFailed);
  EXPECT_NE(run.err.find("not every result was recorded"), std::string::npos) << run.err;
  EXPECT_EQ(Recorded({"111"}).size(), 1u);
}

TEST_P(RunCliTest, ProgressGoesToStderrOnlyWhenAsked) {
  server_->SetFigure("111", 7);
  server_->SetFigure("222", 8);
  const CliRun quiet = RunWith({"query", "111", "222"});
  EXPECT_EQ(quiet.err, "");
  const CliRun shown = RunWith({"query", "111", "222"}, true);
  EXPECT_NE(shown.err.find("[1/2]"), std::string::npos);
  // Cleared at the end, so the terminal keeps no stale counter, and summed
  // up on one line.
  EXPECT_TRUE(
      shown.err.ends_with("\r\x1b[K完成：成功 2，失败 0，未查询 0 (done: 2 succeeded, 0 failed, 0 not queried)\n"))
      << shown.err;
  EXPECT_EQ(shown.out, quiet.out);
}

// The closing line counts every kind of ending and names the export, only
// on a terminal.
TEST_P(RunCliTest, ATerminalGetsAClosingSummaryWithTheCountsAndTheExport) {
  server_->SetFigure("111", 7);
  server_->SetStatus("222", 500);
  server_->SetStatus("333", 401);
  const std::string input = folder_ / "lines.txt";
  const std::string output = folder_ / "out.xlsx";
  test::WriteFile(input, "111\n222\n名称\n333\n444\n");
  const std::string summary = "完成：成功 1，失败 2，未查询 1，未找到SKU 1；结果已保存到 " + output +
                              " (done: 1 succeeded, 2 failed, 1 not queried, 1 without a SKU; results saved to " +
                              output + ")\n";
  const CliRun shown = RunWith({"batch", "-j", "1", input, "--xlsx", output}, true);
  EXPECT_EQ(shown.status, kLoginExpired);
  EXPECT_TRUE(shown.err.ends_with(summary)) << shown.err;
  EXPECT_NE(shown.err.find("\njdsales-cli: 网络正常，但京东服务器未给出结果：请稍后再试\n"), std::string::npos)
      << shown.err;
  EXPECT_EQ(Count(shown.err, "\n"), 3u) << "the login message, whose trouble the failures were, and the summary: "
                                        << shown.err;

  const CliRun quiet = RunWith({"batch", "-j", "1", input, "--xlsx", output});
  EXPECT_EQ(quiet.err.find("完成"), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.out, shown.out);
}

TEST_P(RunCliTest, BatchReadsGbkAndUtf8FilesAndExportsWhatItPrinted) {
  server_->SetFigure("111", 7);
  server_->SetFigure("222", 8);
  server_->SetStatus("333", 500);
  struct Case {
    const char* name;
    std::string file;
    std::string option;
    ExportFormat format;
  };
  // The same lines: a link with Chinese text around it, blanks at both
  // ends, CR LF endings and empty lines.
  const std::string utf8 = "\xEF\xBB\xBF 111\t\r\n\r\n  \nhttps://item.example.test/222.html#商品\n333";
  const Case cases[] = {
      {"UTF-8 to csv", utf8, "--csv", ExportFormat::kCsv},
      {"GBK to xlsx", Utf8ToGbk(utf8.substr(3)), "--xlsx", ExportFormat::kXlsx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = folder_ / "lines.txt";
    const std::string output = folder_ / (std::string("out") + test::Extension(c.format));
    test::WriteFile(input, c.file);
    const CliRun run = RunWith({"batch", input, c.option, output});
    EXPECT_EQ(run.status, kSomeFailed) << run.err;
    EXPECT_EQ(run.out,
              "111\t111\t7\n"
              "https://item.example.test/222.html#商品\t222\t8\n"
              "333\t333\t服务器返回错误 500\n");

    const nlohmann::json sheet = test::ReadBack(output, c.format);
    ASSERT_EQ(sheet["rows"].size(), 4u);
    auto cell = [&](std::size_t row, std::size_t column) -> std::string {
      if (c.format == ExportFormat::kCsv) return sheet["rows"][row][column];
      return test::XlsxCell(sheet, row, column)["value"];
    };
    // Line numbers count the file's lines, empty ones included.
    EXPECT_EQ(cell(1, 0), "1");
    EXPECT_EQ(cell(2, 0), "4");
    EXPECT_EQ(cell(2, 1), "https://item.example.test/222.html#商品");
    // The csv writer keeps a SKU's digits as text in its spreadsheet form.
    EXPECT_EQ(cell(2, 2), c.format == ExportFormat::kCsv ? "=\"222\"" : "222");
    EXPECT_EQ(cell(2, 3), "8");
    EXPECT_EQ(cell(2, 4), "成功");
    EXPECT_EQ(cell(3, 0), "5");
    EXPECT_EQ(cell(3, 4), "服务器返回错误 500");
    if (c.format == ExportFormat::kXlsx) {
      EXPECT_EQ(test::XlsxCell(sheet, 2, 2)["type"], "s");  // the SKU stays text
    }
  }
  EXPECT_EQ(Recorded({"222"}).size(), 2u);
}

// Rows copied from a spreadsheet or a chat name their product in some cell;
// a line that names none is printed, exported and never sent.
TEST_P(RunCliTest, BatchReadsSpreadsheetRowsAndSendsNothingForALineWithoutASku) {
  server_->SetFigure("111", 7);
  server_->SetFigure("222", 8);
  server_->SetFigure("333", 9);
  const std::string input = folder_ / "rows.txt";
  const std::string output = folder_ / "out.csv";
  test::WriteFile(
      input, Utf8ToGbk("名称\t111\r\nSKU：222　\r\n华为 Mate 60\r\n备注，https://item.example.test/333.html,\r\n"));
  const CliRun run = RunWith({"batch", input, "--csv", output, "-j", "1"});
  EXPECT_EQ(run.status, kSomeFailed) << run.err;
  EXPECT_EQ(run.out,
            "名称 111\t111\t7\n"
            "SKU：222　\t222\t8\n"
            "华为 Mate 60\t\t未找到SKU\n"
            "备注，https://item.example.test/333.html,\t333\t9\n");
  EXPECT_EQ(server_->Asked(), (std::vector<std::string>{"111", "222", "333"}));
  const nlohmann::json sheet = test::ReadBack(output, ExportFormat::kCsv);
  ASSERT_EQ(sheet["rows"].size(), 5u);
  EXPECT_EQ(sheet["rows"][3][4], "未找到SKU");
  // Only the products asked about are history.
  EXPECT_EQ(Recorded({"111", "222", "333", ""}).size(), 3u);

  // The query command reads its arguments the same way.
  const CliRun query = RunWith({"query", "SKU:111", "名称"});
  EXPECT_EQ(query.out, "SKU:111\t111\t7\n名称\t\t未找到SKU\n");
  EXPECT_EQ(server_->Asked().size(), 4u);
}

TEST_P(RunCliTest, BatchRefusesFilesItCannotRead) {
  const CliRun missing = RunWith({"batch", folder_ / "missing.txt"});
  EXPECT_EQ(missing.status, kUsageError);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
  const CliRun folder = RunWith({"batch", folder_.path()});
  EXPECT_EQ(folder.status, kUsageError);
  EXPECT_NE(folder.err.find("not a regular file"), std::string::npos) << folder.err;
  EXPECT_TRUE(server_->Asked().empty());
}

// A seller's batch is thousands of lines at most, each a link or a row: a
// file beyond the caps is refused whole, and a run without a saved login
// never reads the file.
TEST_P(RunCliTest, ABatchBeyondTheCapsIsRefusedBeforeAnythingIsSent) {
  server_->SetFigure("111", 7);
  // 10,000 lines to query, empty ones between; the last one is sent.
  std::string lines;
  for (int i = 0; i < 9'999; ++i) lines += "名称\n\n";
  const std::string atCap = folder_ / "at-cap.txt";
  test::WriteFile(atCap, lines + "111\n \n");
  const std::string overCap = folder_ / "over-cap.txt";
  test::WriteFile(overCap, lines + "111\n \n111");

  const CliRun over = RunWith({"batch", overCap});
  EXPECT_EQ(over.status, kUsageError);
  EXPECT_EQ(over.out, "");
  EXPECT_EQ(over.err, "jdsales-cli: " + overCap + " 中要查询的行超过 10000 行，请把它分成每个不超过 10000 行的文件 (" +
                          overCap + " holds more than 10000 lines to query: split it into files of at most 10000 " +
                          "lines); nothing was sent\n");
  EXPECT_TRUE(server_->Asked().empty());

  ::unlink((dataFolder_ + kSavedLoginFileName).c_str());
  const CliRun noLogin = RunWith({"batch", overCap});
  EXPECT_EQ(noLogin.status, kLoginExpired);
  EXPECT_NE(noLogin.err.find("no login is saved"), std::string::npos) << noLogin.err;
  EXPECT_EQ(noLogin.err.find("10000"), std::string::npos) << noLogin.err;

  test::WriteFile(dataFolder_ + kSavedLoginFileName, kSession);
  const std::string longLine = folder_ / "long-line.txt";
  test::WriteFile(longLine, "111\n" + std::string(64 * 1024 + 1, 'x') + "\n111\n");
  const CliRun tooLong = RunWith({"batch", longLine});
  EXPECT_EQ(tooLong.status, kUsageError);
  EXPECT_EQ(tooLong.err, "jdsales-cli: " + longLine + " 的第 2 行超过 64 KiB，不是SKU或商品链接 (" + longLine +
                             ": line 2 is longer than 64 KiB, too long for a SKU or product link); nothing was sent\n");
  EXPECT_TRUE(server_->Asked().empty());

  const CliRun at = RunWith({"batch", atCap});
  EXPECT_EQ(at.status, kSomeFailed) << at.err;
  EXPECT_EQ(Count(at.out, "\n"), 10'000u);
  EXPECT_TRUE(at.out.ends_with("名称\t\t未找到SKU\n111\t111\t7\n")) << at.out.substr(at.out.size() - 100);
  EXPECT_EQ(server_->Asked(), std::vector<std::string>{"111"});
}

// Text from outside (an argument, a batch line, a watched SKU) may carry
// escape sequences: they are shown, never acted on by the terminal.
TEST_P(RunCliTest, ControlCharactersArePrintedEscaped) {
  const std::string hostile = "https://item.example.test/\x1b]0;owned\x07\x1b[2J.html";
  const std::string input = folder_ / "lines.txt";
  test::WriteFile(input,
                  "\x7f\xc2\x9b"
                  "31m111\x01\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"query", hostile}, "https://item.example.test/\\x1b]0;owned\\x07\\x1b[2J.html\t\t未找到SKU\n"},
      {{"batch", input}, "\\x7f\\u009b31m111\\x01\t\t未找到SKU\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const CliRun run = RunWith(c.args);
    EXPECT_EQ(run.out, c.out);
  }
  EXPECT_TRUE(server_->Asked().empty());

  // A SKU the history holds is outside text too; so is a file name in a
  // message.
  {
    history::HistoryStore store(dataFolder_ + kHistoryFileName);
    ASSERT_FALSE(store.SetWatched("\x1b[2J", true));
  }
  const CliRun watch = RunWith({"watch"});
  EXPECT_EQ(watch.out, "\\x1b[2J\t\t未找到SKU\n");
  const CliRun missing = RunWith({"batch", folder_ / "\x1b[31mred"});
  EXPECT_NE(missing.err.find("\\x1b[31mred"), std::string::npos) << missing.err;
  for (const CliRun& run : {watch, missing}) {
    EXPECT_EQ((run.out + run.err).find('\x1b'), std::string::npos);
  }
}

// An export that cannot be written is a wrong command line, found before
// the first request rather than after the last answer.
TEST_P(RunCliTest, AnExportPathThatCannotBeWrittenIsRefusedBeforeAnythingIsSent) {
  server_->SetFigure("111", 7);
  const std::string input = folder_ / "lines.txt";
  test::WriteFile(input, "111\n");
  const std::string fifo = folder_ / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((folder_ / "taken.csv").c_str(), 0700), 0);
  struct Case {
    std::string output, reason;
  } cases[] = {
      {folder_ / "missing/out.csv", "its folder does not exist"},
      {input + "/out.csv", "its folder does not exist"},  // the "folder" is a file
      {folder_ / "taken.csv", "it is a folder"},
      {fifo, "it exists and is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const CliRun run = RunWith({"batch", input, "--csv", c.output}, true);
    EXPECT_EQ(run.status, kUsageError);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "jdsales-cli: cannot write the results to " + c.output + ": " + c.reason + "; nothing was sent\n");
  }
  EXPECT_TRUE(server_->Asked().empty());
  // An existing file is replaced as before.
  test::WriteFile(folder_ / "old.csv", "old");
  const CliRun run = RunWith({"batch", input, "--csv", folder_ / "old.csv"});
  EXPECT_EQ(run.status, kAllSucceeded) << run.err;
  EXPECT_EQ(test::ReadBack(folder_ / "old.csv", ExportFormat::kCsv)["rows"].size(), 2u);
}

TEST_P(RunCliTest, WatchRequeriesTheWatchedProducts) {
  {
    history::HistoryStore store(dataFolder_ + kHistoryFileName);
    ASSERT_FALSE(store.Open());
    const CliRun none = RunWith({"watch"});
    EXPECT_EQ(none.status, kAllSucceeded);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no products are watched"), std::string::npos) << none.err;

    ASSERT_FALSE(store.Record({"111", "111", 5, "", history::NowUtcMs() - 86'400'000}));
    ASSERT_FALSE(store.SetWatched("111", true));
    ASSERT_FALSE(store.SetWatched("222", true));  // watched before any query
    ASSERT_FALSE(store.Record({"333", "333", 1, "", history::NowUtcMs()}));
  }
  server_->SetFigure("111", 6);
  server_->SetFigure("222", 9);
  const CliRun run = RunWith({"watch"});
  EXPECT_EQ(run.status, kAllSucceeded) << run.err;
  EXPECT_EQ(run.out, "111\t111\t6\n222\t222\t9\n");
  EXPECT_EQ(Sorted(server_->Asked()), (std::vector<std::string>{"111", "222"}));

  history::HistoryStore store(dataFolder_ + kHistoryFileName);
  const auto products = store.Products();
  ASSERT_FALSE(products.error);
  ASSERT_EQ(products.value.size(), 3u);
  EXPECT_EQ(products.value[0].latestFigure, 6);
  EXPECT_EQ(products.value[0].previousFigure, 5);
  EXPECT_EQ(products.value[1].latestFigure, 9);
}

TEST_P(RunCliTest, AnswersThatComeOutOfOrderArePrintedInInputOrder) {
  // Each SKU above is answered later than the one below it.
  const std::vector<std::string> skus = {"111", "222", "333", "444", "555"};
  // The earlier runs' requests still count in the server's maximum, so the
  // limits go up. No reply leaves before `jobs` requests are out, so how fast
  // each connection is set up cannot lower the count.
  for (const int jobs : {1, 3, 5}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    for (std::size_t i = 0; i < skus.size(); ++i)
      server_->SetFigure(skus[i], static_cast<std::int64_t>(i + 1), static_cast<int>(40 + 60 * (skus.size() - 1 - i)),
                         jobs);
    std::vector<std::string> args = {"query", "--jobs", std::to_string(jobs)};
    args.insert(args.end(), skus.begin(), skus.end());
    const CliRun run = RunWith(args);
    EXPECT_EQ(run.status, kAllSucceeded) << run.err;
    EXPECT_EQ(run.out, "111\t111\t1\n222\t222\t2\n333\t333\t3\n444\t444\t4\n555\t555\t5\n");
    EXPECT_EQ(server_->MaxInFlight(), jobs);
  }
  // HTTP/2 carries every request of every run as streams of one connection
  // per run.
  if (GetParam() == test::Protocol::kHttp2) {
    EXPECT_EQ(server_->Connections(), 3);
  }
}

TEST_P(RunCliTest, AnExpiredLoginSendsNothingBeyondWhatIsAlreadyOut) {
  // Four out at once; once all four are in, the second is refused at once
  // while the others wait.
  server_->SetFigure("111", 1, 300, 4);
  server_->SetStatus("222", 401, 0, 4);
  server_->SetFigure("333", 3, 300, 4);
  server_->SetFigure("444", 4, 300, 4);
  for (const char* sku : {"555", "666", "777", "888"}) server_->SetFigure(sku, 5);
  const CliRun run = RunWith({"query", "-j", "4", "111", "222", "333", "444", "555", "666", "777", "888"});
  EXPECT_EQ(run.status, kLoginExpired);
  EXPECT_EQ(Sorted(server_->Asked()), (std::vector<std::string>{"111", "222", "333", "444"}));
  // What was out when the login ran out still comes back and is kept.
  EXPECT_EQ(run.out, std::string("111\t111\t1\n222\t222\t") + kExpiredText +
                         "\n333\t333\t3\n444\t444\t4\n"
                         "555\t555\t未查询\n666\t666\t未查询\n777\t777\t未查询\n888\t888\t未查询\n");
  EXPECT_NE(run.err.find("open jdsales, log in"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("4 input(s) were not queried"), std::string::npos) << run.err;
  // Lines never asked about are not history.
  EXPECT_EQ(Recorded({"111", "222", "333", "444", "555"}).size(), 4u);
}

TEST_P(RunCliTest, ASignalStopsTheRunAndKeepsWhatCameBack) {
  struct Case {
    int signal;
    int status;
    const char* message;
  };
  const Case cases[] = {{SIGINT, 130, "interrupted; 4 input(s) were not queried"},
                        {SIGTERM, 143, "stopped by SIGTERM; 4 input(s) were not queried"},
                        {SIGHUP, 129, "stopped by SIGHUP; 4 input(s) were not queried"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    server_ = test::StartFakeEstimateServer(GetParam(), kSession);
    server_->SetFigure("111", 1);
    // Far beyond the test's time: only the cancel ends these.
    for (const char* sku : {"222", "333", "444", "555"}) server_->SetFigure(sku, 2, 600'000);
    const std::string input = folder_ / "lines.txt";
    const std::string output = folder_ / "out.csv";
    test::WriteFile(input, "111\n222\n333\n444\n555\n");

    // The real handlers, sent a real signal once the run has two requests
    // waiting (111 answered, then 222 and 333 out).
    InterruptSignals signals;
    std::thread sender([&] {
      while (server_->Asked().size() < 3) std::this_thread::sleep_for(10ms);
      ::kill(::getpid(), c.signal);
    });
    const CliRun run = RunWith({"batch", "-j", "2", input, "--csv", output}, false, &signals.flag());
    sender.join();

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "111\t111\t1\n222\t222\t未查询\n333\t333\t未查询\n444\t444\t未查询\n555\t555\t未查询\n");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(Sorted(server_->Asked()), (std::vector<std::string>{"111", "222", "333"}));
    const nlohmann::json sheet = test::ReadBack(output, ExportFormat::kCsv);
    ASSERT_EQ(sheet["rows"].size(), 6u);
    EXPECT_EQ(sheet["rows"][1][4], "成功");
    EXPECT_EQ(sheet["rows"][5][4], "未查询");
  }
  EXPECT_EQ(Recorded({"111", "222"}).size(), 3u);  // one per run, for 111 only
}

// Takes the first line and fails every write after it, as std::cout does
// once the reader of its pipe went away (with SIGPIPE ignored).
class FirstLineOnly : public std::streambuf {
 public:
  const std::string& taken() const { return taken_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()) || taken_.ends_with('\n')) return traits_type::eof();
    taken_ += traits_type::to_char_type(c);
    return c;
  }

 private:
  std::string taken_;
};

TEST_P(RunCliTest, AClosedOutputStopsTheRunAndKeepsWhatCameBack) {
  // 222 is answered first and waits behind 111; its line is the one that
  // finds the output closed.
  server_->SetFigure("111", 1, 100);
  server_->SetFigure("222", 2);
  server_->SetFigure("333", 3, 600'000);
  server_->SetFigure("444", 4, 600'000);
  const std::string input = folder_ / "lines.txt";
  const std::string output = folder_ / "out.csv";
  test::WriteFile(input, "111\n222\n333\n444\n555\n");
  FirstLineOnly taker;
  std::ostream closing(&taker);
  const CliRun run = RunWith({"batch", "-j", "2", input, "--csv", output}, false, nullptr, &closing);

  EXPECT_EQ(run.status, kSomeFailed);
  EXPECT_EQ(taker.taken(), "111\t111\t1\n");
  EXPECT_NE(run.err.find("standard output was closed; 3 input(s) were not queried; 2 answer(s) were recorded"),
            std::string::npos)
      << run.err;
  // 333 and 444 were sent and cancelled (444 may not have reached the
  // server); 555 never was.
  const std::vector<std::string> asked = Sorted(server_->Asked());
  EXPECT_TRUE(asked == (std::vector<std::string>{"111", "222", "333"}) ||
              asked == (std::vector<std::string>{"111", "222", "333", "444"}));
  EXPECT_EQ(Recorded({"111", "222", "333", "444"}).size(), 2u);
  const nlohmann::json sheet = test::ReadBack(output, ExportFormat::kCsv);
  ASSERT_EQ(sheet["rows"].size(), 6u);
  EXPECT_EQ(sheet["rows"][2][3], "2");
  EXPECT_EQ(sheet["rows"][3][4], "未查询");
}

// A saved login edited by hand ends in the editor's line break: it is the
// same login, as it is to the window program (both read it through
// ReadSavedLogin).
TEST_P(RunCliTest, ASavedLoginEndingInALineBreakIsTheSameLogin) {
  server_->SetFigure("111", 7);
  for (const char* ending : {"\n", "\r\n", "\n\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(ending)));
    test::WriteFile(dataFolder_ + kSavedLoginFileName, std::string("pin=\xC9\xCC\xBC\xD2; ") + kSession + ending);
    const CliRun run = RunWith({"query", "111"});
    EXPECT_EQ(run.status, kAllSucceeded) << run.err;
    EXPECT_EQ(run.out, "111\t111\t7\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, RunCliTest, ::testing::Values(test::Protocol::kHttp1, test::Protocol::kHttp2),
                         [](const ::testing::TestParamInfo<test::Protocol>& info) {
                           return info.param == test::Protocol::kHttp2 ? "Http2" : "Http1";
                         });

}  // namespace
}  // namespace jdsales::cli
