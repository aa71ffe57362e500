// From an expired login to the login window without the seller opening
// anything: a watch run of jdsales-cli (its command code in process) finds
// the login expired, a notification server of the test's own on a private
// session bus is told, the seller "clicks" it, and the real program starts
// and shows its login window (under Xvfb, against the loopback back office).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "cli/fake_estimate_server.h"
#include "cli/run_cli.h"
#include "driver_output.h"
#include "fake_back_office.h"
#include "history/history_store.h"
#include "support/loopback_proxy.h"
#include "support/temp_folder.h"
#include "support/test_ca.h"
#include "support/test_paths.h"
#include "watch/session_bus.h"

namespace jdsales::test {
namespace {

constexpr const char* kSession = "thor=SESSION42";

TEST(LoginNoticeTest, ClickingTheExpiredLoginNotificationOpensTheLoginWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  SetExtraCaFileForTests(CaFile());
  FakeBackOffice backOffice;
  backOffice.Start();
  LoopbackProxy proxy;
  for (const char* host : {FakeBackOffice::kHomeHost, FakeBackOffice::kLoginHost, FakeBackOffice::kPromoHost,
                           FakeBackOffice::kElsewhereHost})
    proxy.Route(host, backOffice.port());

  PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  NotificationServer notifications(bus.address());
  ASSERT_TRUE(notifications.ready());
  notifications.SetAfter(NotificationServer::After::kInvokeDefault);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

  TempFolder folder;
  const std::string data = folder.path() + "/data/";
  std::filesystem::create_directories(data);
  WriteFile(data + kSavedLoginFileName, kSession);
  {
    history::HistoryStore store(data + kHistoryFileName);
    ASSERT_FALSE(store.SetWatched("100012043978", true));
  }
  auto store = StartFakeEstimateServer(Protocol::kHttp1, kSession);
  store->SetStatus("100012043978", 401);

  // What the click starts: the program (its test build, which trusts the
  // loopback back office), its report kept in a file.
  const std::string report = folder.path() + "/report.txt";
  const std::string program = folder.path() + "/jdsales";
  WriteFile(program, "#!/bin/sh\nexec '" JDSALES_PROGRAM_START_DRIVER "' --mode close-login --data '" + data +
                         "' --proxy '" + proxy.Url() + "' --cert '" + ServerCertFile() + "' --shots '" + ArtifactDir() +
                         "/login-notice-' > '" + report + "' 2>&1\n");
  ::chmod(program.c_str(), 0755);

  std::ostringstream out;
  std::ostringstream err;
  cli::CliEnvironment env;
  env.settings = DefaultSettings();
  env.settings.adApiHost = store->Host();
  env.settings.adSiteHost = "ad.example.test";
  env.settings.productPageHost = "item.example.test";
  env.dataFolder = data;
  env.out = &out;
  env.err = &err;
  env.windowProgramPath = program;
  env.loginClickWait = std::chrono::seconds(20);
  const std::vector<std::string> args = {"watch", "--notify"};
  EXPECT_EQ(cli::RunCli(args, env), cli::kLoginExpired) << err.str();

  const std::vector<NotifyCall> calls = notifications.calls();
  ASSERT_EQ(calls.size(), 1u) << err.str();
  EXPECT_NE(calls[0].summary.find("登录"), std::string::npos) << calls[0].summary;
  EXPECT_EQ(calls[0].actions.at(0), "default");

  // The program was started and showed the login page; it ends by itself
  // once its window is closed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string shown;
  while (std::chrono::steady_clock::now() < deadline) {
    shown = ReadFile(report);
    if (Value(shown, "page_loaded") != "<none>") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(Value(shown, "page_loaded"), FakeBackOffice::LoginPageUrl()) << shown;
  EXPECT_EQ(Value(shown, "sandbox"), "1") << shown;
  // Let it close before the servers go.
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

}  // namespace
}  // namespace jdsales::test
