// The watch in jdsales-cli, in process against the loopback estimate server
// and a real data folder: the watch list and alert settings, the alerts a
// run raises as figures change between runs, runs that start together, the
// schedule's commands (a stand-in systemctl) and the work-chat message a
// run sends (a loopback HTTPS receiver).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/run_cli.h"
#include "export/read_back.h"
#include "fake_estimate_server.h"
#include "history/history_store.h"
#include "platform/data_folder.h"
#include "platform/http_request.h"
#include "support/https_server.h"
#include "support/stand_in_systemctl.h"
#include "support/test_ca.h"
#include "support/test_paths.h"
#include "watch/run_lock.h"
#include "watch/webhook.h"

namespace jdsales::cli {
namespace {

using namespace std::chrono_literals;
using history::AlertKind;

// The fake server is started with this login and SetUp saves the same text as the login file, so
// the runs here are logged in by default.
constexpr const char* kSession = "thor=SESSION42";

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

class WatchRunTest : public ::testing::Test {
 protected:
  // Runs once, before the first test: the HTTPS client has to accept the test CA before any
  // request goes to a loopback server.
  static void SetUpTestSuite() { SetExtraCaFileForTests(test::CaFile()); }

  // Also called by hand between the cases of AnExpiredLoginAndAMostlyFailedRunAlert, so it must
  // stay safe to repeat: it recreates the data folder if that was removed, saves the login again
  // and replaces the server with a fresh one.
  void SetUp() override {
    // A subfolder of the scratch folder, so a test can delete the data alone. The trailing slash
    // matters because file names are appended to it directly.
    dataFolder_ = folder_.path() + "/data/";
    std::filesystem::create_directories(dataFolder_);
    test::WriteFile(dataFolder_ + kSavedLoginFileName, kSession);
    server_ = test::StartFakeEstimateServer(test::Protocol::kHttp1, kSession);
    // No desktop here: a run asked to notify finds no bus and says so.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder_.path() + "/no-bus").c_str(), 1);
  }

  // Keeps only the addresses of both streams, so they must outlive the run. The host and the lock
  // wait are read at each call: a test that replaces server_ or changes runLockWait_ affects the
  // next run.
  CliEnvironment Environment(std::ostream& out, std::ostream& err) {
    CliEnvironment env;
    env.settings = DefaultSettings();
    env.settings.adApiHost = server_->Host();
    env.settings.adSiteHost = "ad.example.test";
    env.settings.productPageHost = "item.example.test";
    env.dataFolder = dataFolder_;
    env.out = &out;
    env.err = &err;
    env.programPath = "/usr/bin/jdsales-cli";
    env.windowProgramPath = "/usr/bin/jdsales";
    env.unitFolder = folder_.path() + "/config/systemd/user/";
    env.runLockWait = runLockWait_;
    env.loginClickWait = 0ms;
    return env;
  }

  // May be called from two threads at once, as one test does: the streams and the result are
  // local, and the fixture's members are only read.
  CliRun Run(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    CliRun run;
    run.status = RunCli(args, Environment(out, err));
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // Opens the history anew each time, so it sees what finished runs stored. It asks from 0 and
  // therefore returns the alerts of earlier runs too; tests compare against the total, not the
  // last run.
  std::vector<history::Alert> Alerts() {
    history::HistoryStore store(dataFolder_ + kHistoryFileName);
    auto alerts = store.AlertsAfter(0);
    EXPECT_FALSE(alerts.error) << alerts.error.message;
    return alerts.value;
  }

  test::ScratchFolder folder_;
  std::string dataFolder_;
  std::unique_ptr<test::FakeEstimateServer> server_;
  // How long a run waits for another run's lock. Tests shorten or lengthen it before calling Run.
  std::chrono::milliseconds runLockWait_ = 5s;
};

TEST_F(WatchRunTest, WatchListIsChangedAndShownWithoutTheWindow) {
  EXPECT_EQ(Run({"watch", "add", "100012043978", "https://item.example.test/5.html"}).status, kAllSucceeded);
  CliRun list = Run({"watch", "list"});
  EXPECT_EQ(list.status, kAllSucceeded) << list.err;
  // The link was reduced to its SKU, 5, and the list does not follow the order of the arguments.
  // The remaining columns are empty because neither product has been queried yet.
  EXPECT_EQ(list.out, "5\t\t\t\n100012043978\t\t\t\n");

  // A typo anywhere changes nothing.
  const CliRun typo = Run({"watch", "remove", "5", "not a product"});
  // The valid SKU comes before the bad one, so this holds only if every argument is checked before
  // the first removal. The list comparison below would miss 5 otherwise.
  EXPECT_EQ(typo.status, kUsageError);
  EXPECT_NE(typo.err.find("not a product"), std::string::npos);
  EXPECT_EQ(Run({"watch", "list"}).out, list.out);

  EXPECT_EQ(Run({"watch", "remove", "5"}).status, kAllSucceeded);
  EXPECT_EQ(Run({"watch", "list"}).out, "100012043978\t\t\t\n");
}

TEST_F(WatchRunTest, ThresholdsAndTheWebhookAreSetAndShown) {
  CliRun run = Run({"alert", "threshold", "25"});
  EXPECT_EQ(run.status, kAllSucceeded) << run.err;
  EXPECT_EQ(run.out, "默认阈值 (default threshold)\t25%\n");
  // The percent sign is optional, and a SKU after the number limits the change to that product;
  // the default stays at 25%.
  run = Run({"alert", "threshold", "12.5%", "777"});
  EXPECT_EQ(run.out, "默认阈值 (default threshold)\t25%\n777\t12.5%\n");
  run = Run({"alert", "threshold", "default", "777"});
  EXPECT_EQ(run.out, "默认阈值 (default threshold)\t25%\n777\t默认 (default)\n");
  // The numbers lie outside the accepted range, and "abc" is no number. "nan" needs its own case:
  // number parsers commonly accept it, and every ordered comparison with it is false, so a check
  // for "too small or too large" alone would let it through.
  for (const char* bad : {"0.5", "abc", "20000", "nan"})
    EXPECT_EQ(Run({"alert", "threshold", bad}).status, kUsageError) << bad;

  const std::string url = "https://qyapi.example.test/cgi-bin/webhook/send?key=SECRET-KEY";
  run = Run({"alert", "webhook", url, "--format", "msg_type"});
  EXPECT_EQ(run.status, kAllSucceeded) << run.err;
  // The key in the URL is never printed.
  EXPECT_EQ(run.out.find("SECRET-KEY"), std::string::npos);
  EXPECT_NE(run.out.find("https://qyapi.example.test/"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat((dataFolder_ + kWebhookFileName).c_str(), &info), 0);
  // The mask drops the file type bits. Only the owner may read or write the file, since the saved
  // URL contains the key.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const watch::ReadSetting saved = watch::ReadWebhookSetting(dataFolder_ + kWebhookFileName);
  EXPECT_EQ(saved.setting, (watch::WebhookSetting{url, watch::WebhookFormat::kMsgType}));

  // Plain http is refused, and the refusal must leave the earlier setting in place, which the next
  // line checks by reading the file again.
  EXPECT_EQ(Run({"alert", "webhook", "http://qyapi.example.test/send?key=K"}).status, kUsageError);
  EXPECT_EQ(watch::ReadWebhookSetting(dataFolder_ + kWebhookFileName).setting.url, url);
  EXPECT_EQ(Run({"alert", "webhook", "off"}).status, kAllSucceeded);
  EXPECT_FALSE(std::filesystem::exists(dataFolder_ + kWebhookFileName));
}

// Each product's figures in two runs of the watch list; the second run's
// alerts are exactly those that crossed a threshold (default 30%).
TEST_F(WatchRunTest, AlertsAreRaisedForTheMovesThatCrossTheirThresholds) {
  struct Case {
    const char* sku;
    int64_t first;  // -1: not queried in the first run
    int64_t second;
    const char* ownPercent;  // nullptr: the default
    bool watched;
    std::optional<AlertKind> alert;
  };
  // The move is measured against the first figure and must exceed the threshold: 1000 to 1300 is
  // exactly 30% and stays quiet, 1301 is 30.1% and alerts, and 699 does the same downwards. 105
  // moves 15%, above its own 10% but below the default; 106 moves 40%, above the default but below
  // its own 50%. 107 starts from zero, where no percentage exists, and still counts as a rise. The
  // rows are in SKU order, which the comparison at the end relies on.
  const Case cases[] = {
      {"101", 1000, 1300, nullptr, true, std::nullopt},  // exactly the threshold
      {"102", 1000, 1301, nullptr, true, AlertKind::kRise},
      {"103", 1000, 699, nullptr, true, AlertKind::kFall},
      {"104", 1000, 700, nullptr, true, std::nullopt},
      {"105", 1000, 1150, "10", true, AlertKind::kRise},  // its own threshold
      {"106", 1000, 1400, "50", true, std::nullopt},
      {"107", 0, 5, nullptr, true, AlertKind::kRise},  // from nothing
      {"108", -1, 900, nullptr, true, std::nullopt},   // a first figure
      {"109", 1000, 5000, nullptr, false, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.watched) {
      ASSERT_EQ(Run({"watch", "add", c.sku}).status, kAllSucceeded);
    }
    if (c.ownPercent) {
      ASSERT_EQ(Run({"alert", "threshold", c.ownPercent, c.sku}).status, kAllSucceeded);
    }
  }
  for (const Case& c : cases) {
    if (c.first >= 0) server_->SetFigure(c.sku, c.first);
  }
  // 109 is not on the watch list, so it is queried by name in both rounds. It then has two figures
  // far apart, and only its not being watched keeps it from alerting.
  ASSERT_EQ(Run({"query", "109"}).status, kAllSucceeded);
  // The status is not checked because 108 has no figure on the server yet. That is one product of
  // eight, too few for a mostly-failed alert.
  Run({"watch"});
  EXPECT_EQ(Alerts(), std::vector<history::Alert>{});

  for (const Case& c : cases) server_->SetFigure(c.sku, c.second);
  ASSERT_EQ(Run({"query", "109"}).status, kAllSucceeded);
  const CliRun second = Run({"watch"});
  EXPECT_EQ(second.status, kAllSucceeded) << second.err;

  // Built in the order of the cases. The raised alerts are sorted by SKU to match, so the order in
  // which the run raised them is not tested.
  std::vector<std::pair<std::string, AlertKind>> expected;
  for (const Case& c : cases)
    if (c.alert) expected.emplace_back(c.sku, *c.alert);
  std::vector<std::pair<std::string, AlertKind>> raised;
  for (const history::Alert& alert : Alerts()) raised.emplace_back(alert.sku, alert.kind);
  std::sort(raised.begin(), raised.end());
  EXPECT_EQ(raised, expected);
}

TEST_F(WatchRunTest, AnExpiredLoginAndAMostlyFailedRunAlert) {
  struct Case {
    const char* name;
    std::vector<int> statuses;  // per watched product: 200 with a figure, or this status
    std::vector<AlertKind> alerts;
    int status;
  };
  // With one request at a time, the expired case gets one figure, then the 401, and raises the
  // login alert alone. Two failures of three are more than half and alert; one of two is exactly
  // half and does not.
  const Case cases[] = {
      {"expired", {200, 401, 200}, {AlertKind::kLoginExpired}, kLoginExpired},
      {"two of three failed", {500, 200, 500}, {AlertKind::kMostlyFailed}, kSomeFailed},
      {"half failed", {500, 200}, {}, kSomeFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called this once for the test; calling it again gives each case
    // its own server and data folder.
    SetUp();
    // The SKUs are 200, 201 and so on; their likeness to HTTP statuses means nothing.
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      const std::string sku = std::to_string(200 + i);
      ASSERT_EQ(Run({"watch", "add", sku}).status, kAllSucceeded);
      if (c.statuses[i] == 200) {
        server_->SetFigure(sku, 10);
      } else {
        server_->SetStatus(sku, c.statuses[i]);
      }
    }
    EXPECT_EQ(Run({"watch", "-j", "1"}).status, c.status);
    std::vector<AlertKind> kinds;
    for (const history::Alert& alert : Alerts()) kinds.push_back(alert.kind);
    EXPECT_EQ(kinds, c.alerts);
    // Without this the next case would inherit the watch list and the alerts. "Half failed" would
    // then run with three products instead of two.
    std::filesystem::remove_all(dataFolder_);
  }
}

TEST_F(WatchRunTest, TwoWatchRunsStartedTogetherSendEachRequestOnce) {
  constexpr int kProducts = 6;
  for (int i = 0; i < kProducts; ++i) {
    const std::string sku = std::to_string(300 + i);
    ASSERT_EQ(Run({"watch", "add", sku}).status, kAllSucceeded);
    // Slow enough that the second run starts while the first is out.
    server_->SetFigure(sku, 10 + i, 300);
  }
  // Each thread writes its own element, and both are joined before either is read.
  CliRun runs[2];
  std::thread first([&] { runs[0] = Run({"watch"}); });
  std::thread second([&] { runs[1] = Run({"watch"}); });
  first.join();
  second.join();
  // Six replies of 300 ms take 1.8 s even one after another, well under the 5 s lock wait. The
  // second run is therefore not expected to time out on the lock, yet it must not query the
  // products again.
  EXPECT_EQ(server_->Asked().size(), std::size_t{kProducts});
  EXPECT_EQ(runs[0].status, kAllSucceeded);
  EXPECT_EQ(runs[1].status, kAllSucceeded);
  const std::vector<history::Alert> alerts = Alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].kind, AlertKind::kRunSkipped);
  // Either thread may have come first, so the message is looked for in both runs' output.
  EXPECT_NE((runs[0].err + runs[1].err).find("skipped"), std::string::npos);
}

TEST_F(WatchRunTest, AWatchRunWaitsForAnotherRunAndSkipsWhenItGoesOnTooLong) {
  ASSERT_EQ(Run({"watch", "add", "400"}).status, kAllSucceeded);
  server_->SetFigure("400", 4);
  const std::string lockPath = dataFolder_ + kRunLockFileName;
  {
    // Another run (the window's batch) holds the lock past the wait.
    const watch::RunLock other = watch::RunLock::TryTake(lockPath);
    ASSERT_TRUE(other.held());
    // Shorter than the lock is held, since `other` keeps it until the end of this block. The
    // skipped run still exits with success but leaves an alert.
    runLockWait_ = 300ms;
    const CliRun skipped = Run({"watch"});
    EXPECT_EQ(skipped.status, kAllSucceeded);
    EXPECT_TRUE(server_->Asked().empty());
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_EQ(Alerts()[0].kind, AlertKind::kRunSkipped);
  }
  {
    // ... or ends while the watch run waits: then the watch run goes on.
    auto other = std::make_unique<watch::RunLock>(watch::RunLock::TryTake(lockPath));
    ASSERT_TRUE(other->held());
    // Far beyond the 500 ms after which the lock is released, so a slow machine does not turn the
    // wait into a skip.
    runLockWait_ = 30s;
    // Resetting the pointer destroys the lock and so releases it. The main thread must not touch
    // `other` until the join.
    std::thread release([&other] {
      std::this_thread::sleep_for(500ms);
      other.reset();
    });
    const CliRun waited = Run({"watch"});
    release.join();
    EXPECT_EQ(waited.status, kAllSucceeded) << waited.err;
    // The skipped run sent nothing, so a single entry proves that the waiting run made exactly one
    // request.
    EXPECT_EQ(server_->Asked(), std::vector<std::string>{"400"});
  }
}

TEST_F(WatchRunTest, ScheduleCommandsWriteTheUnitsAndAskTheUserManager) {
  const std::string standInFolder = folder_.path() + "/stand-in/";
  test::StandInSystemctl systemctl(standInFolder);
  const std::string units = folder_.path() + "/config/systemd/user/";

  CliRun run = Run({"schedule", "daily", "08:30"});
  EXPECT_EQ(run.status, kAllSucceeded) << run.err;
  EXPECT_EQ(systemctl.Calls().at(2), "enable --now jdsales-watch.timer");
  EXPECT_TRUE(std::filesystem::exists(units + "jdsales-watch.timer"));
  EXPECT_NE(test::ReadFile(units + "jdsales-watch.service").find("\"/usr/bin/jdsales-cli\" watch --notify"),
            std::string::npos);
  EXPECT_NE(run.out.find("每天 08:30"), std::string::npos);
  EXPECT_NE(run.out.find("下次运行"), std::string::npos);
  EXPECT_NE(run.out.find("登录已过期"), std::string::npos);  // the last run ended with status 3

  run = Run({"schedule", "every", "6h"});
  EXPECT_EQ(run.status, kAllSucceeded) << run.err;
  // Starting at hour 00 and repeating every 6 gives 00:00, 06:00, 12:00 and 18:00.
  EXPECT_NE(test::ReadFile(units + "jdsales-watch.timer").find("OnCalendar=*-*-* 00/6:00:00"), std::string::npos);

  // Five does not divide 24: runs at 0, 5, 10, 15 and 20 would leave only four hours before
  // midnight. 24:00 is refused because the last minute of a day is 23:59.
  EXPECT_EQ(Run({"schedule", "every", "5h"}).status, kUsageError);
  EXPECT_EQ(Run({"schedule", "daily", "24:00"}).status, kUsageError);

  run = Run({"schedule", "off"});
  EXPECT_EQ(run.status, kAllSucceeded) << run.err;
  EXPECT_FALSE(std::filesystem::exists(units + "jdsales-watch.timer"));
  EXPECT_FALSE(std::filesystem::exists(units + "jdsales-watch.service"));
  systemctl.Calls();

  // No user session: nothing is written, and the way by hand is named.
  systemctl.Mode("nobus");
  run = Run({"schedule", "daily", "08:30"});
  EXPECT_EQ(run.status, kSomeFailed);
  // The units were removed by "off" above, so a timer found here could only come from the failed
  // command.
  EXPECT_FALSE(std::filesystem::exists(units + "jdsales-watch.timer"));
  EXPECT_NE(run.err.find("定时查询（手动设置）"), std::string::npos);
}

// A loopback HTTPS group bot that keeps the bodies it is sent and answers
// with the status it is given.
class ChatBot {
 public:
  // The handler is registered before the server starts, so no request can arrive without it. It
  // runs on the server's threads, hence the mutex around the bodies and the status.
  ChatBot() {
    server_.server().Post("/send", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      bodies_.push_back(request.body);
      response.status = status_;
      // The body reports success whatever the status, so a send that fails after Status(500) fails
      // because of the HTTP status alone.
      response.set_content(R"({"errcode":0,"errmsg":"ok"})", "application/json;charset=UTF-8");
    });
    server_.Start();
  }
  std::string Url() const { return server_.Url("/send?key=K"); }
  void Status(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  // Returns a copy made under the lock, so a test can read it while further requests arrive.
  std::vector<std::string> Bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }

 private:
  test::HttpsServer server_;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  int status_ = 200;
};

TEST_F(WatchRunTest, ANotifyingRunSendsItsAlertsToTheWorkChatAndAFailedSendCostsNothing) {
  ChatBot bot;
  ASSERT_EQ(Run({"alert", "webhook", bot.Url()}).status, kAllSucceeded);
  ASSERT_EQ(Run({"watch", "add", "501", "502"}).status, kAllSucceeded);
  server_->SetFigure("501", 100);
  server_->SetFigure("502", 100);
  // Nothing to tell: no message.
  EXPECT_EQ(Run({"watch", "--notify"}).status, kAllSucceeded);
  EXPECT_TRUE(bot.Bodies().empty());
  // Without --notify the alerts are only recorded.
  server_->SetFigure("501", 200);
  EXPECT_EQ(Run({"watch"}).status, kAllSucceeded);
  EXPECT_TRUE(bot.Bodies().empty());

  // 501 falls from 200 to 100, which is 50%, and 502 from 100 to 10, which is 90%. Both pass the
  // default 30%, and both belong in one message with 502 first.
  server_->SetFigure("501", 100);
  server_->SetFigure("502", 10);
  const CliRun told = Run({"watch", "--notify"});
  EXPECT_EQ(told.status, kAllSucceeded) << told.err;
  ASSERT_EQ(bot.Bodies().size(), 1u);
  const nlohmann::json body = nlohmann::json::parse(bot.Bodies()[0]);
  EXPECT_EQ(body["msgtype"], "text");
  const std::string text = body["text"]["content"];
  // The bigger move first.
  ASSERT_NE(text.find("502"), std::string::npos) << text;
  ASSERT_NE(text.find("501"), std::string::npos) << text;
  EXPECT_LT(text.find("502"), text.find("501")) << text;
  // The desktop could not be told; the run went on.
  EXPECT_NE(told.err.find("notification"), std::string::npos) << told.err;

  bot.Status(500);
  // A rise from 10 to 100 gives the run something to send while the bot answers 500. The body
  // count below goes up by one only, so the failed send is not repeated within the run.
  server_->SetFigure("502", 100);
  EXPECT_EQ(Run({"watch", "--notify"}).status, kAllSucceeded);
  EXPECT_EQ(bot.Bodies().size(), 2u);
  // The failure is recorded after the alert that could not be delivered, and the run still exits
  // with success.
  EXPECT_EQ(Alerts().back().kind, AlertKind::kWebhookFailed);
}

}  // namespace
}  // namespace jdsales::cli
