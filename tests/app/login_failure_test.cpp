// The real login window under the test display when the back office cannot
// be loaded: a store address that refuses connections shows the window's own
// page and, once the store listens and the desktop reports the network back,
// the login page loads by itself; a certificate the engine rejects shows the
// unsafe-connection page with no way past it. Real WebKitGTK, real HTTPS on
// loopback.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/login_window.h"
#include "browser_test_hooks.h"
#include "main_loop_wait.h"
#include "platform/gui/window_system.h"
#include "support/https_server.h"
#include "support/loopback_socket.h"
#include "support/test_paths.h"
#include "window_screenshot.h"

namespace jdsales::test {
namespace {

// A first page starts the engine's processes: far more than it takes.
constexpr auto kPageLimit = std::chrono::seconds(45);

constexpr const char* kLoginTitle = "merchant login";

// The engine's page processes started by this process (their parents are
// bubblewrap's, started by this one).
std::vector<pid_t> OwnPageProcesses() {
  const auto parentOf = [](pid_t pid) -> pid_t {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    return static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
  };
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::atoi(name.c_str());
    if (ReadFile("/proc/" + name + "/comm").rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t up = parentOf(pid); up > 1; up = parentOf(up)) {
      if (up == ::getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

int FreePort() {
  int port = 0;
  close(ListenOnLoopback(port));
  return port;
}

// The store's back office on one fixed loopback port, started when the test
// says: "/home" sends the browser to "/login".
class Store {
 public:
  explicit Store(int port) : port_(port), server_(ServerCertFile().c_str(), ServerKeyFile().c_str()) {
    server_.Get("/home", [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(Url("/login")); });
    server_.Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("<html><head><title>") + kLoginTitle + "</title></head><body>form</body></html>",
                      "text/html");
    });
  }
  ~Store() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  bool Listen() {
    if (!server_.bind_to_port("127.0.0.1", port_)) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int port_;
  httplib::SSLServer server_;
  std::thread thread_;
};

class LoginFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !InitWindowSystem()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    char pattern[] = "/tmp/jdsales-login-failure-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    env_.dataFolder = std::string(pattern) + "/";
    env_.settings.backOfficeHomeUrl = store_.Url("/home");
    env_.settings.loginPageUrl = store_.Url("/login");
    env_.settings.cookieDomain = "127.0.0.1";
  }
  void TearDown() override {
    window_.reset();
    if (!env_.dataFolder.empty()) std::filesystem::remove_all(env_.dataFolder);
  }

  // Opens the window; `trustCertificate`: the engine accepts the test
  // server's certificate for 127.0.0.1.
  void Open(bool trustCertificate) {
    env_.prepareBrowser = [this, trustCertificate](WebBrowser& browser) {
      LoopbackEngine engine;
      engine.leafPemFile = ServerCertFile();
      if (trustCertificate) engine.hosts = {"127.0.0.1"};
      engine.viewMade = [this](WebKitWebView* view) {
        view_ = view;
        OnPageLoaded(view, [this](const std::string& url) { loaded_.push_back(url); });
      };
      UseLoopbackEngine(browser, std::move(engine));
    };
    window_ = std::make_unique<LoginWindow>(env_, savedCookie_, LoginWindow::Actions{});
  }

  // The text of the page the view shows, read through the view.
  std::string PageText() {
    std::string text;
    bool done = false;
    RunScript(view_, "document.title + '|' + document.body.innerText", [&](const std::string& t) {
      text = t;
      done = true;
    });
    EXPECT_TRUE(RunUntil([&] { return done; }));
    return text;
  }

  bool Loaded(const std::string& url) const {
    for (const std::string& u : loaded_)
      if (u == url) return true;
    return false;
  }

  Store store_{FreePort()};
  AppEnvironment env_;
  Text savedCookie_;
  std::unique_ptr<LoginWindow> window_;
  WebKitWebView* view_ = nullptr;
  std::vector<std::string> loaded_;
};

TEST_F(LoginFailureTest, ARefusingStoreShowsTheFailurePageUntilTheNetworkComesBack) {
  Open(/*trustCertificate=*/true);
  ASSERT_TRUE(RunUntil([&] { return window_->shownFailure() != LoadFailure::kNotAFailure; }, kPageLimit));
  EXPECT_EQ(window_->shownFailure(), LoadFailure::kRefused);
  ASSERT_TRUE(RunUntil([&] { return Loaded("about:blank"); }, kPageLimit));
  const std::string text = PageText();
  EXPECT_EQ(text.rfind("京东商家后台拒绝连接|京东商家后台拒绝连接", 0), 0u) << text;
  EXPECT_EQ(text.find("Connection refused"), std::string::npos) << "the engine's own words stay hidden";
  EXPECT_TRUE(window_->retryButton().is_visible());
  EXPECT_EQ(window_->retryButton().get_label(), "重试");
  Settle(300);
  SaveWindowScreenshot(*window_, ArtifactDir() + "/login-failure-refused.png");

  // The store comes up; the desktop reports the network back.
  ASSERT_TRUE(store_.Listen());
  g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
  ASSERT_TRUE(RunUntil([&] { return Loaded(env_.settings.loginPageUrl); }, kPageLimit));
  EXPECT_EQ(window_->shownFailure(), LoadFailure::kNotAFailure);
  EXPECT_FALSE(window_->retryButton().is_visible());
  EXPECT_EQ(PageText().rfind(std::string(kLoginTitle) + "|", 0), 0u);
}

TEST_F(LoginFailureTest, ARejectedCertificateSaysTheConnectionIsUnsafeAndOffersNoWayOn) {
  ASSERT_TRUE(store_.Listen());
  Open(/*trustCertificate=*/false);
  ASSERT_TRUE(RunUntil([&] { return window_->shownFailure() != LoadFailure::kNotAFailure; }, kPageLimit));
  EXPECT_EQ(window_->shownFailure(), LoadFailure::kCertificate);
  ASSERT_TRUE(RunUntil([&] { return Loaded("about:blank"); }, kPageLimit));
  const std::string text = PageText();
  EXPECT_EQ(text.rfind("连接不安全|连接不安全", 0), 0u) << text;
  EXPECT_NE(text.find("不能继续访问"), std::string::npos) << text;
  Settle(300);
  SaveWindowScreenshot(*window_, ArtifactDir() + "/login-failure-certificate.png");

  // Trying again checks the certificate again: still the same page.
  loaded_.clear();
  window_->retryButton().clicked();
  ASSERT_TRUE(RunUntil([&] { return Loaded("about:blank"); }, kPageLimit));
  EXPECT_EQ(window_->shownFailure(), LoadFailure::kCertificate);
  EXPECT_FALSE(Loaded(env_.settings.loginPageUrl));
}

TEST_F(LoginFailureTest, APageProcessThatDiesShowsItsPageAndRetryStartsANewOne) {
  ASSERT_TRUE(store_.Listen());
  Open(/*trustCertificate=*/true);
  ASSERT_TRUE(RunUntil([&] { return Loaded(env_.settings.loginPageUrl); }, kPageLimit));
  const std::vector<pid_t> pages = OwnPageProcesses();
  ASSERT_FALSE(pages.empty());
  loaded_.clear();
  for (const pid_t page : pages) ::kill(page, SIGKILL);

  ASSERT_TRUE(RunUntil([&] { return window_->shownFailure() == LoadFailure::kPageCrashed; }, kPageLimit));
  ASSERT_TRUE(RunUntil([&] { return Loaded("about:blank"); }, kPageLimit));
  const std::string text = PageText();
  EXPECT_EQ(text.rfind("页面意外停止|页面意外停止", 0), 0u) << text;
  EXPECT_TRUE(window_->retryButton().is_visible());
  Settle(300);
  SaveWindowScreenshot(*window_, ArtifactDir() + "/login-page-process-ended.png");

  window_->retryButton().clicked();
  ASSERT_TRUE(RunUntil([&] { return Loaded(env_.settings.loginPageUrl); }, kPageLimit));
  EXPECT_EQ(window_->shownFailure(), LoadFailure::kNotAFailure);
  EXPECT_EQ(PageText().rfind(std::string(kLoginTitle) + "|", 0), 0u);
}

}  // namespace
}  // namespace jdsales::test
