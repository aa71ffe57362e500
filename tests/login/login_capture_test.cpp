/*
 * Feeds page events to LoginCapture and checks what it asks of its host, what it leaves in the
 * saved cookie text and what it writes to the two login files. The URL picks the action: the login
 * page brings a hint balloon, the home page leads to a capture, and other URLs are ignored.
 * RecordingHost answers with preset cookies and a preset pointer position and logs the calls in
 * order, so whole sequences can be compared. The fixture owns the text, paths and host, which
 * therefore outlast any single capture.
 */
#include "login/login_capture.h"

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace jdsales {
namespace {

// The order is login page, home page, cookie domain. The home URL both triggers the capture and is
// the URL the browser's cookies are asked for, and the domain decides which of them are kept.
const LoginPages kPages{
    "https://passport.shop.example.test/login/index.action?ReturnUrl=https%3A%2F%2Fshop.example.test%2F",
    "https://shop.example.test/", ".example.test"};

// Path, flags and expiry stay at their defaults unless a test changes them.
CookieRecord Cookie(std::string name, std::string value, std::string domain = ".example.test") {
  CookieRecord c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  return c;
}

// Records what the capture asks of the window, in order, as readable lines.
class RecordingHost : public LoginCaptureHost {
 public:
  void HookRequest(JobHandle job) override { calls.push_back("hook " + std::to_string(job)); }
  std::vector<CookieRecord> BrowserCookiesFor(const Text& url) override {
    calls.push_back("cookies for " + url);
    return cookies;
  }
  ScreenPoint PointerPosition() override {
    calls.push_back("pointer");
    return pointer;
  }
  void ShowBalloon(const Text& text, ScreenPoint at) override {
    // Converting from GBK lets the expected balloons be written in this file's UTF-8. The position
    // follows as "@640,300".
    calls.push_back("balloon " + GbkToUtf8(text) + " @" + std::to_string(at.x) + "," + std::to_string(at.y));
  }
  void OpenQueryWindow() override {
    // The saved login must already be in place when the window appears.
    calls.push_back("open query window, saved=" + *savedCookie + ", file=" + test::ReadFile(*file));
    // Opening a window that is already open counts as no new window.
    if (!queryWindowOpen) queryWindowsCreated++;
    queryWindowOpen = true;
  }
  void HideLoginWindow() override { calls.push_back("hide login window"); }

  std::vector<CookieRecord> cookies;
  ScreenPoint pointer{640, 300};
  std::vector<std::string> calls;
  // Both pointers must be set before OpenQueryWindow runs, because it dereferences them. SetUp
  // points them at the fixture's own members.
  const Text* savedCookie = nullptr;
  const std::string* file = nullptr;
  bool queryWindowOpen = false;
  int queryWindowsCreated = 0;
};

class LoginCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/jdsales-capture-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    file_ = folder_ + "/cookie_shop.ini";
    attributes_ = folder_ + "/cookie_attributes.txt";
    // The host looks at the same text and file that the capture changes, not at copies.
    host_.savedCookie = &savedCookie_;
    host_.file = &file_;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  std::string folder_;
  std::string file_;
  std::string attributes_;
  Text savedCookie_;
  RecordingHost host_;
  // Each call builds a new capture over the same saved text and host, so results can still be
  // checked after a temporary capture is gone.
  LoginCapture Capture() { return LoginCapture(kPages, {file_, attributes_}, savedCookie_, host_); }
};

// The comparison is exact: a query, a fragment, a missing final slash or different letter case is
// enough to leave a request unhooked.
TEST_F(LoginCaptureTest, HooksOnlyTheExactLoginAndHomeUrls) {
  struct Case {
    std::string url;
    bool hooked;
  } cases[] = {
      {kPages.backOfficeHomeUrl, true},
      {kPages.loginPageUrl, true},
      {"https://shop.example.test/?from=mail", false},
      {"https://shop.example.test/#top", false},
      {"https://shop.example.test", false},
      {"HTTPS://SHOP.EXAMPLE.TEST/", false},
      {"https://shop.example.test/index.html", false},
      {kPages.loginPageUrl + "&x=1", false},
      {kPages.loginPageUrl + "#form", false},
      {"https://shop.example.test/app.js", false},
      {"", false},
  };
  // The handle grows with each case, so a hook must carry the handle of its own request: "hook 1"
  // for the home page, "hook 2" for the login page.
  JobHandle job = 1;
  LoginCapture capture = Capture();
  for (const Case& c : cases) {
    host_.calls.clear();
    capture.OnLoadUrlBegin(c.url, job);
    EXPECT_EQ(host_.calls,
              c.hooked ? std::vector<std::string>{"hook " + std::to_string(job)} : std::vector<std::string>{})
        << c.url;
    ++job;
  }
}

TEST_F(LoginCaptureTest, EveryLoginPageLoadShowsTheHintBalloonAndNothingElse) {
  LoginCapture capture = Capture();
  // Loading the page twice shows that the hint is not limited to the first visit.
  for (int i = 0; i < 2; ++i) capture.OnLoadUrlEnd(kPages.loginPageUrl, 7, "<html>", LoadKind::kMainFrame);
  const std::string balloon = "balloon 请先用商家账号登录 @640,300";
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"pointer", balloon, "pointer", balloon}));
  EXPECT_TRUE(savedCookie_.empty());
  EXPECT_EQ(test::ReadFile(file_), "");
}

TEST_F(LoginCaptureTest, HomePageLoadCapturesSavesThenOpensQueryWindowThenHidesLogin) {
  // One cookie is HttpOnly and the other belongs to a single host, so the attribute file has
  // something to record that the plain text cannot express.
  CookieRecord sid = Cookie("sid", "s1");
  sid.httpOnly = true;
  host_.cookies = {sid, Cookie("b", "2", "shop.example.test")};
  Capture().OnLoadUrlEnd(kPages.backOfficeHomeUrl, 3, "", LoadKind::kMainFrame);
  // The order matters: the login is saved before the query window opens, and the login window is
  // hidden last, so the user is never left without a window.
  EXPECT_EQ(host_.calls,
            (std::vector<std::string>{"cookies for https://shop.example.test/", "pointer",
                                      "balloon 登录成功，请愉快的调用吧！ @640,300",
                                      "open query window, saved=sid=s1; b=2, file=sid=s1; b=2", "hide login window"}));
  EXPECT_EQ(savedCookie_, "sid=s1; b=2");
  EXPECT_EQ(test::ReadFile(file_), "sid=s1; b=2");
  // The attributes go beside the text; the values stay out of that file.
  sid.value.clear();
  EXPECT_EQ(ParseCookieAttributesText(test::ReadFile(attributes_)),
            (std::vector<CookieRecord>{sid, Cookie("b", "", "shop.example.test")}));
}

TEST_F(LoginCaptureTest, OnlyAMainFrameLoadCountsAndOnlyTheStoresCookiesAreKept) {
  // A page on another host embeds the home URL (an image, a frame) and sets
  // its own cookie: nothing changes.
  test::WriteFile(file_, "sid=good");
  savedCookie_ = "sid=good";
  host_.cookies = {Cookie("evil", "attacker-chosen", "promo.example.test.evil.test")};
  LoginCapture capture = Capture();
  // The URL matches exactly here, so only the load kind can stop the capture. The host is not even
  // asked for its cookies.
  capture.OnLoadUrlEnd(kPages.backOfficeHomeUrl, 5, "", LoadKind::kOther);
  EXPECT_TRUE(host_.calls.empty());
  capture.OnLoadUrlEnd(kPages.loginPageUrl, 6, "", LoadKind::kOther);
  EXPECT_TRUE(host_.calls.empty());

  // A real load keeps only cookies of the store's domain and drops those a
  // faithful "a=1; b=2" text cannot hold.
  host_.cookies = {Cookie("sid", "s2"),
                   Cookie("pin", "m", "shop.example.test"),
                   Cookie("x", "1", "evil.test"),
                   Cookie("y", "1", "notexample.test"),
                   Cookie("z", "a;b"),
                   Cookie("tok", "YWJj==")};
  capture.OnLoadUrlEnd(kPages.backOfficeHomeUrl, 7, "", LoadKind::kMainFrame);
  EXPECT_EQ(savedCookie_, "sid=s2; pin=m; tok=YWJj==");
  EXPECT_EQ(test::ReadFile(file_), "sid=s2; pin=m; tok=YWJj==");
}

TEST_F(LoginCaptureTest, SecondCaptureReplacesTheLoginAndKeepsOneQueryWindow) {
  LoginCapture capture = Capture();
  host_.cookies = {Cookie("sid", "first")};
  capture.OnLoadUrlEnd(kPages.backOfficeHomeUrl, 3, "", LoadKind::kMainFrame);
  // The second set has a new value and one more cookie, so anything merged with or left over from
  // the first capture would show.
  host_.cookies = {Cookie("sid", "second"), Cookie("pin", "m")};
  capture.OnLoadUrlEnd(kPages.backOfficeHomeUrl, 9, "", LoadKind::kMainFrame);
  EXPECT_EQ(savedCookie_, "sid=second; pin=m");
  EXPECT_EQ(test::ReadFile(file_), "sid=second; pin=m");
  EXPECT_EQ(host_.queryWindowsCreated, 1);
}

TEST_F(LoginCaptureTest, AnEmptyCaptureNeverReplacesASavedLogin) {
  struct Case {
    const char* what;
    // The saved text is put both in memory and in the file, and "after" is expected in both.
    std::string saved;
    std::vector<CookieRecord> browser;
    std::string after;
  } cases[] = {
      {"nothing from the browser", "sid=old", {}, "sid=old"},
      {"only foreign cookies", "sid=old", {Cookie("x", "1", "evil.test")}, "sid=old"},
      {"nothing saved either: saved empty", "", {}, ""},
  };
  for (const Case& c : cases) {
    test::WriteFile(file_, c.saved);
    savedCookie_ = c.saved;
    host_.cookies = c.browser;
    // Without this reset, the window opened in the previous round would satisfy the check below.
    host_.queryWindowOpen = false;
    Capture().OnLoadUrlEnd(kPages.backOfficeHomeUrl, 3, "", LoadKind::kMainFrame);
    EXPECT_EQ(savedCookie_, c.after) << c.what;
    EXPECT_EQ(test::ReadFile(file_), c.after) << c.what;
    EXPECT_TRUE(host_.queryWindowOpen) << c.what;
  }
}

TEST_F(LoginCaptureTest, AFailedSaveStillLogsInAndTellsTheUser) {
  host_.cookies = {Cookie("a", "1")};
  // Saving fails in two ways: in a folder that does not exist, and with empty paths.
  const SavedLoginFiles nowhere[] = {{folder_ + "/missing/cookie_shop.ini", folder_ + "/missing/attr"}, {"", ""}};
  for (const SavedLoginFiles& files : nowhere) {
    host_.calls.clear();
    // Built by hand, since Capture() uses the fixture's writable paths.
    LoginCapture capture(kPages, files, savedCookie_, host_);
    capture.OnLoadUrlEnd(kPages.backOfficeHomeUrl, 3, "", LoadKind::kMainFrame);
    EXPECT_EQ(savedCookie_, "a=1");
    EXPECT_TRUE(host_.queryWindowOpen);
    // The cookie request and the pointer request come first, so the balloon is the call at index
    // 2. If there were fewer calls, at() would throw instead of reading past the end.
    EXPECT_EQ(host_.calls.at(2), "balloon 登录成功，但登录信息未能保存，下次启动需重新登录 @640,300");
  }
}

TEST_F(LoginCaptureTest, OtherUrlsDoNothing) {
  LoginCapture capture = Capture();
  // These are main-frame loads, so it is the URL alone that rules them out.
  for (const char* url : {"https://shop.example.test/?x", "https://shop.example.test/app.js", ""})
    capture.OnLoadUrlEnd(url, 4, "data", LoadKind::kMainFrame);
  EXPECT_TRUE(host_.calls.empty());
}

}  // namespace
}  // namespace jdsales
