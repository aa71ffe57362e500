// The real program under the test display, twice: a first start logs in
// through the back office's form; a second start with the saved login goes
// straight to the query window. Real WebKitGTK, real HTTPS with the test
// certificate (trusted by the test alone), real dot-domain cookies through a
// loopback proxy.
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

// Every path under `root` whose mode lets the group or others in, and every
// path named `name`.
struct Walk {
  static inline std::vector<std::string> loose;
  static inline std::vector<std::string> named;
  static inline std::string wanted;
  static std::pair<std::vector<std::string>, std::vector<std::string>> Run(const std::string& root,
                                                                           const std::string& name) {
    loose.clear();
    named.clear();
    wanted = name;
    ::nftw(
        root.c_str(),
        +[](const char* path, const struct stat* st, int, FTW* ftw) {
          if (!S_ISLNK(st->st_mode) && (st->st_mode & 077) != 0) loose.push_back(path);
          if (std::string(path + ftw->base) == wanted) named.push_back(path);
          return 0;
        },
        32, FTW_PHYS);
    return {loose, named};
  }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LoginFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // What the browser needs under Xvfb; the program itself sets nothing of
    // this. The engine's sandbox stays on.
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    backOffice_.Start();
    proxy_.Route(FakeBackOffice::kHomeHost, backOffice_.port());
    proxy_.Route(FakeBackOffice::kLoginHost, backOffice_.port());
    proxy_.Route(FakeBackOffice::kPromoHost, backOffice_.port());
    proxy_.Route(FakeBackOffice::kElsewhereHost, backOffice_.port());
    char pattern[] = "/tmp/jdsales-login-flow-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    data_ = std::string(pattern) + "/";
  }
  void TearDown() override {
    if (!data_.empty()) std::filesystem::remove_all(data_);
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
  EXPECT_EQ(Value(first.output, "sandbox"), "1");
  EXPECT_EQ(Value(first.output, "core_dump_limit"), "0");
  EXPECT_EQ(Value(first.output, "login_window_title"), "京东商家登录 - jdsales");
  // The test screen is 1280 pixels wide, narrower than the window's own size.
  EXPECT_EQ(Value(first.output, "login_window_width"), "1280");
  // The saved login's attributes: the session cookie stays HttpOnly.
  EXPECT_TRUE(Contains(ReadFile(data_ + "cookie_attributes.txt"), "sid\t.example.test\t/\t1\t1\t0\n"));
  // Nothing the program or its engine left in the data folder is open to
  // other users.
  EXPECT_EQ(Walk::Run(data_, "").first, std::vector<std::string>{});

  // Second start: the jar seeded from the saved file carries the session
  // cookies, so the home page opens without the form. The file was edited by
  // hand meanwhile and now ends in a line break: the same login all the same.
  WriteFile(data_ + "cookie_shop.ini", saved + "\r\n");
  const int loginRedirectsBefore = backOffice_.redirectsToLogin();
  ChildResult second = Start("reuse", "login-flow-second-");
  EXPECT_EQ(Values(second.output, "balloon"), (std::vector<std::string>{done})) << second.output;
  EXPECT_EQ(backOffice_.redirectsToLogin(), loginRedirectsBefore);
  EXPECT_EQ(backOffice_.logins(), 1);
  EXPECT_EQ(Values(second.output, "page_loaded"), (std::vector<std::string>{FakeBackOffice::HomeUrl()}));
  const std::string savedAgain = "; " + Value(second.output, "saved_cookie") + ";";
  for (std::size_t start = 0; start < saved.size();) {
    const std::size_t end = std::min(saved.find("; ", start), saved.size());
    const std::string pair = saved.substr(start, end - start);
    EXPECT_NE(savedAgain.find("; " + pair + ";"), std::string::npos) << pair << " not in " << savedAgain;
    start = end + 2;
  }
  EXPECT_EQ(Mode(data_ + "cookies.dat"), 0600u);
  EXPECT_EQ(Value(second.output, "query_window_visible"), "1");
  // After the restart the session cookie is still HttpOnly and Secure, and a
  // value with "==" in it came back whole (the home page asks for it).
  EXPECT_TRUE(Contains(Value(second.output, "saved_cookie"), "tok=YWJj==")) << second.output;
  const std::string scriptSees = Value(second.output, "document_cookie");
  EXPECT_TRUE(Contains(scriptSees, "pin=merchant01")) << scriptSees;
  EXPECT_FALSE(Contains(scriptSees, "sid=")) << scriptSees;
  const std::string overPlainHttp = Value(second.output, "plain_http_cookie_names");
  EXPECT_TRUE(Contains(overPlainHttp, "pin")) << overPlainHttp;
  EXPECT_FALSE(Contains(overPlainHttp, "sid")) << overPlainHttp;
  EXPECT_FALSE(Contains(overPlainHttp, "tok")) << overPlainHttp;
}

TEST_F(LoginFlowTest, AHostilePageNeitherReplacesTheLoginNorLeadsTheViewAwayNorDropsFiles) {
  Start("login", "login-flow-hostile-first-");
  const std::string saved = ReadFile(data_ + "cookie_shop.ini");
  ASSERT_TRUE(Contains(saved, "sid=sid-7f3a9")) << saved;

  // Downloads would land in the home folder: give the run one of its own.
  char pattern[] = "/tmp/jdsales-home-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string home = pattern;
  const char* realHome = std::getenv("HOME");
  const std::string keptHome = realHome ? realHome : "";
  ::setenv("HOME", home.c_str(), 1);
  ChildResult run = Start("hostile", "login-flow-hostile-");
  ::setenv("HOME", keptHome.c_str(), 1);

  // Only the start's own capture: the home page as an image or a frame of
  // the hostile page is not a login.
  EXPECT_EQ(Values(run.output, "balloon"), (std::vector<std::string>{"登录成功，请愉快的调用吧！"})) << run.output;
  EXPECT_TRUE(Contains(Values(run.output, "page_loaded").back(), FakeBackOffice::kPromoHost)) << run.output;
  EXPECT_EQ(Value(run.output, "saved_cookie_at_end"), saved);
  EXPECT_EQ(ReadFile(data_ + "cookie_shop.ini"), saved);
  // The link to another site went to the desktop's browser, not the view,
  // and no request left for it (the engine may open a connection to the
  // host when a link is clicked, but it asks for nothing over it).
  EXPECT_EQ(Values(run.output, "opened_elsewhere"), std::vector<std::string>{"https://elsewhere.test/link"});
  for (const std::string& url : Values(run.output, "page_loaded")) EXPECT_FALSE(Contains(url, "elsewhere"));
  EXPECT_EQ(backOffice_.elsewhereViews(), 0);
  // The page's script sent the view elsewhere, directly and through its own
  // redirect: neither request left for the other host.
  EXPECT_EQ(backOffice_.redirectsAway(), 1);
  // The attachments were refused, not saved anywhere.
  EXPECT_EQ(Walk::Run(home, FakeBackOffice::kAttachmentName).second, std::vector<std::string>{});
  EXPECT_EQ(Walk::Run(data_, FakeBackOffice::kAttachmentName).second, std::vector<std::string>{});
  EXPECT_EQ(Walk::Run("/tmp", FakeBackOffice::kAttachmentName).second, std::vector<std::string>{});
  std::filesystem::remove_all(home);
}

TEST_F(LoginFlowTest, ClosingTheLoginWindowBeforeALoginEndsTheProgram) {
  ChildResult run = Start("close-login", "login-flow-closed-");
  EXPECT_EQ(Value(run.output, "ended"), "0") << run.output;
  EXPECT_TRUE(Values(run.output, "query_window_opened").empty());
  EXPECT_EQ(backOffice_.logins(), 0);
}

}  // namespace
}  // namespace jdsales::test
