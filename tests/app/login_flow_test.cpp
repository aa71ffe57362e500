// The real program under the test display, twice: a first start logs in
// through the back office's form; a second start with the saved login goes
// straight to the query window. Real WebKitGTK, real HTTPS with the test
// certificate (trusted by the test alone), real dot-domain cookies through a
// loopback proxy.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "driver_output.h"
#include "fake_back_office.h"
#include "support/loopback_proxy.h"
#include "support/test_paths.h"

namespace jdsales::test {
namespace {

constexpr auto kRunLimit = std::chrono::seconds(50);

unsigned Mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

class LoginFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // What the browser needs under Xvfb as root; the program itself sets
    // nothing of this.
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    backOffice_.Start();
    proxy_.Route(FakeBackOffice::kHomeHost, backOffice_.port());
    proxy_.Route(FakeBackOffice::kLoginHost, backOffice_.port());
    char pattern[] = "/tmp/jdsales-login-flow-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    data_ = std::string(pattern) + "/";
  }
  void TearDown() override {
    if (!data_.empty()) std::system(("rm -rf '" + data_ + "'").c_str());
  }

  ChildResult Start(const std::string& mode, const std::string& shotPrefix) {
    ChildResult run = RunChild({JDSALES_PROGRAM_START_DRIVER, "--mode", mode, "--data", data_, "--proxy", proxy_.Url(),
                                "--cert", ServerCertFile(), "--shots", ArtifactDir() + "/" + shotPrefix},
                               kRunLimit);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run;
  }

  FakeBackOffice backOffice_;
  LoopbackProxy proxy_;
  std::string data_;
};

TEST_F(LoginFlowTest, FirstStartLogsInThroughTheFormSecondStartReusesTheSavedLogin) {
  const std::string hint = "请先用商家账号登录";
  const std::string done = "登录成功，请愉快的调用吧！";

  // First start: nothing saved, the back office sends the browser to its login
  // page, the hint balloon shows, the form logs in, the capture takes over.
  ChildResult first = Start("login", "login-flow-first-");
  EXPECT_EQ(Values(first.output, "balloon"), (std::vector<std::string>{hint, done})) << first.output;
  EXPECT_EQ(backOffice_.logins(), 1);
  const std::string saved = Value(first.output, "saved_cookie");
  // Every cookie the browser sends to the home page, HttpOnly and
  // session-only ones included.
  for (const char* pair : {"sid=sid-7f3a9", "pin=merchant01", "theme=blue"})
    EXPECT_NE(("; " + saved + ";").find(std::string("; ") + pair + ";"), std::string::npos) << saved;
  EXPECT_EQ(ReadFile(data_ + "cookie_shop.ini"), saved);
  EXPECT_EQ(Mode(data_ + "cookie_shop.ini"), 0600u);
  EXPECT_EQ(Value(first.output, "login_window_visible"), "0");
  EXPECT_EQ(Value(first.output, "query_window_visible"), "1");
  EXPECT_EQ(Value(first.output, "query_window_title"), "京东月销查询 - jdsales");
  EXPECT_EQ(Value(first.output, "ended"), "0");  // closing the query window ended it

  // Second start: the jar seeded from the saved file carries the session
  // cookies, so the home page opens without the form.
  const int loginRedirectsBefore = backOffice_.redirectsToLogin();
  ChildResult second = Start("reuse", "login-flow-second-");
  EXPECT_EQ(Values(second.output, "balloon"), (std::vector<std::string>{done})) << second.output;
  EXPECT_EQ(backOffice_.redirectsToLogin(), loginRedirectsBefore);
  EXPECT_EQ(backOffice_.logins(), 1);
  EXPECT_EQ(Values(second.output, "page_loaded"), (std::vector<std::string>{FakeBackOffice::HomeUrl()}));
  EXPECT_NE(Value(second.output, "saved_cookie").find("sid=sid-7f3a9"), std::string::npos);
  EXPECT_EQ(Mode(data_ + "cookies.dat"), 0600u);
  EXPECT_EQ(Value(second.output, "query_window_visible"), "1");
}

TEST_F(LoginFlowTest, ClosingTheLoginWindowBeforeALoginEndsTheProgram) {
  ChildResult run = Start("close-login", "login-flow-closed-");
  EXPECT_EQ(Value(run.output, "ended"), "0") << run.output;
  EXPECT_TRUE(Values(run.output, "query_window_opened").empty());
  EXPECT_EQ(backOffice_.logins(), 0);
}

}  // namespace
}  // namespace jdsales::test
