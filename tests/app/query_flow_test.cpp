// The whole program end to end under the test display: log in through the
// loopback back office, then a single query and a batch against the loopback
// advertising platform (gzip JSON per SKU, one SKU answered as an expired
// login), with the labels, the result box and the clipboard (as another
// program reads it) checked, and screenshots of the query window kept.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "driver_output.h"
#include "fake_ad_platform.h"
#include "fake_back_office.h"
#include "support/loopback_proxy.h"
#include "support/test_paths.h"

namespace jdsales::test {
namespace {

TEST(QueryFlowTest, LogInThenQueryOneProductAndABatchWithAnExpiredLine) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);

  FakeBackOffice backOffice;
  backOffice.Start();
  LoopbackProxy proxy;
  proxy.Route(FakeBackOffice::kHomeHost, backOffice.port());
  proxy.Route(FakeBackOffice::kLoginHost, backOffice.port());
  FakeAdPlatform ad(std::string("sid=") + FakeBackOffice::kSession);
  ad.SetFigure("100006723433", 12345);
  ad.SetFigure("100006723431", 0);  // a real 0 is a figure, not a failure
  ad.RefuseAsExpired("100012243776");
  ad.SetFigure("100012243756", -42);
  ad.SetFigure("100000000005", 9007199254740993);
  ad.Start();

  char pattern[] = "/tmp/jdsales-query-flow-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string data = std::string(pattern) + "/";
  ChildResult run =
      RunChild({JDSALES_PROGRAM_START_DRIVER, "--mode", "query", "--data", data, "--proxy", proxy.Url(), "--cert",
                ServerCertFile(), "--ad-api", ad.Host(), "--shots", ArtifactDir() + "/query-flow-"},
               std::chrono::seconds(80));
  std::filesystem::remove_all(data);
  ASSERT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string& out = run.output;

  EXPECT_EQ(Value(out, "single_label"), "月销：12345") << out;
  EXPECT_EQ(Value(out, "single_clipboard"), "12345");
  EXPECT_EQ(Value(out, "single_status").rfind("获取月销成功且复制到剪贴板 - ", 0), 0u) << out;

  // Five non-empty lines, five result lines; the refused one says so, and
  // the lines after it are not sent with the stale login.
  EXPECT_EQ(Value(out, "batch_results"), "12345\\n0\\n失败\\n未查询\\n未查询") << out;
  EXPECT_EQ(Value(out, "batch_clipboard"), "12345\\r\\n0\\r\\n失败\\r\\n未查询\\r\\n未查询");
  EXPECT_EQ(Value(out, "batch_status").rfind("获取月销完成：成功2个，失败1个，未查询2个（登录已过期，请重新登录）", 0),
            0u)
      << out;
  EXPECT_EQ(Value(out, "single_label_after_batch"), "月销：12345");
  EXPECT_EQ(ad.requests(), 4);

  // The expired login brought the login window back, and the recapture put
  // the query window in front again, hiding it.
  EXPECT_EQ(Values(out, "query_window_opened").size(), 2u) << out;
  EXPECT_EQ(Value(out, "login_window_visible_at_end"), "0");

  // 历史 opens the history: the single query and the batch's answered lines
  // (a refusal included, the lines never sent not), in a private file.
  EXPECT_EQ(Value(out, "history_window_visible"), "1") << out;
  EXPECT_EQ(Value(out, "history_rows"), "100006723431:0:1;100006723433:12345:2;100012243776:-:1;") << out;
  EXPECT_EQ(Value(out, "history_file_mode"), "384") << "0600";
  EXPECT_EQ(Value(out, "ended"), "0");
}

}  // namespace
}  // namespace jdsales::test
