#include "login/login_capture.h"

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace jdsales {
namespace {

const LoginPages kPages{
    "https://passport.shop.example.test/login/index.action?ReturnUrl=https%3A%2F%2Fshop.example.test%2F",
    "https://shop.example.test/"};

// Records what the capture asks of the window, in order, as readable lines.
class RecordingHost : public LoginCaptureHost {
 public:
  void HookRequest(JobHandle job) override { calls.push_back("hook " + std::to_string(job)); }
  Text BrowserCookieText() override {
    calls.push_back("cookies");
    return cookieText;
  }
  ScreenPoint PointerPosition() override {
    calls.push_back("pointer");
    return pointer;
  }
  void ShowBalloon(const Text& text, ScreenPoint at) override {
    calls.push_back("balloon " + GbkToUtf8(text) + " @" + std::to_string(at.x) + "," + std::to_string(at.y));
  }
  void OpenQueryWindow() override {
    // The saved login must already be in place when the window appears.
    calls.push_back("open query window, saved=" + *savedCookie + ", file=" + test::ReadFile(*file));
    if (!queryWindowOpen) queryWindowsCreated++;
    queryWindowOpen = true;
  }
  void HideLoginWindow() override { calls.push_back("hide login window"); }

  Text cookieText;
  ScreenPoint pointer{640, 300};
  std::vector<std::string> calls;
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
    host_.savedCookie = &savedCookie_;
    host_.file = &file_;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  std::string folder_;
  std::string file_;
  Text savedCookie_;
  RecordingHost host_;
  LoginCapture Capture() { return LoginCapture(kPages, file_, savedCookie_, host_); }
};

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
  for (int i = 0; i < 2; ++i) capture.OnLoadUrlEnd(kPages.loginPageUrl, 7, "<html>");
  const std::string balloon = "balloon 请先用商家账号登录 @640,300";
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"pointer", balloon, "pointer", balloon}));
  EXPECT_TRUE(savedCookie_.empty());
  EXPECT_EQ(test::ReadFile(file_), "");
}

TEST_F(LoginCaptureTest, HomePageLoadCapturesSavesThenOpensQueryWindowThenHidesLogin) {
  host_.cookieText = "a=1; b=2";
  Capture().OnLoadUrlEnd(kPages.backOfficeHomeUrl, 3, "");
  EXPECT_EQ(host_.calls,
            (std::vector<std::string>{"cookies", "pointer", "balloon 登录成功，请愉快的调用吧！ @640,300",
                                      "open query window, saved=a=1; b=2, file=a=1; b=2", "hide login window"}));
  EXPECT_EQ(savedCookie_, "a=1; b=2");
  const std::string saved = test::ReadFile(file_);
  EXPECT_EQ(saved.size(), 8u);
  EXPECT_EQ(saved, "a=1; b=2");
}

TEST_F(LoginCaptureTest, SecondCaptureReplacesTheLoginAndKeepsOneQueryWindow) {
  LoginCapture capture = Capture();
  host_.cookieText = "sid=first";
  capture.OnLoadUrlEnd(kPages.backOfficeHomeUrl, 3, "");
  host_.cookieText = "sid=second; pin=m";
  capture.OnLoadUrlEnd(kPages.backOfficeHomeUrl, 9, "");
  EXPECT_EQ(savedCookie_, "sid=second; pin=m");
  EXPECT_EQ(test::ReadFile(file_), "sid=second; pin=m");
  EXPECT_EQ(host_.queryWindowsCreated, 1);
}

TEST_F(LoginCaptureTest, EmptyCookieTextIsStillSavedAndFollowed) {
  test::WriteFile(file_, "sid=old");
  savedCookie_ = "sid=old";
  Capture().OnLoadUrlEnd(kPages.backOfficeHomeUrl, 3, "");
  EXPECT_EQ(savedCookie_, "");
  EXPECT_EQ(test::ReadFile(file_), "");
  EXPECT_TRUE(host_.queryWindowOpen);
}

TEST_F(LoginCaptureTest, UnwritableFileStillLogsIn) {
  host_.cookieText = "a=1";
  LoginCapture capture(kPages, folder_ + "/missing/cookie_shop.ini", savedCookie_, host_);
  capture.OnLoadUrlEnd(kPages.backOfficeHomeUrl, 3, "");
  EXPECT_EQ(savedCookie_, "a=1");
  EXPECT_TRUE(host_.queryWindowOpen);
}

TEST_F(LoginCaptureTest, OtherUrlsDoNothing) {
  LoginCapture capture = Capture();
  for (const char* url : {"https://shop.example.test/?x", "https://shop.example.test/app.js", ""})
    capture.OnLoadUrlEnd(url, 4, "data");
  EXPECT_TRUE(host_.calls.empty());
}

}  // namespace
}  // namespace jdsales
