// The desktop's proxy settings as GNOME keeps them (GSettings, here in GIO's
// key-file store so the browser's network process reads the same file): the
// estimate requests and the login browser both leave through that proxy, a
// real CONNECT proxy on loopback that counts its tunnels.
#include "app/desktop_proxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/login_window.h"
#include "app/main_loop_post.h"
#include "browser_test_hooks.h"
#include "fake_ad_platform.h"
#include "main_loop_wait.h"
#include "platform/gui/window_system.h"
#include "query/estimate_request.h"
#include "query/multi_estimator.h"
#include "support/https_server.h"
#include "support/loopback_proxy.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace jdsales::test {
namespace {

// A first page starts the engine's processes: far more than it takes.
constexpr auto kPageLimit = std::chrono::seconds(45);

// The proxy and the settings naming it, made before anything in the process
// reads a setting or asks for the proxy resolver.
class DesktopSettings : public ::testing::Environment {
 public:
  // The proxy starts first because its port goes into the settings file. The variables then point
  // GSettings at that file and make GIO choose its GNOME resolver; since these are read once and
  // kept, all of it has to be done before the first test runs.
  void SetUp() override {
    proxy = std::make_unique<LoopbackProxy>();
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/jdsales-desktop-proxy-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    std::filesystem::create_directories(folder + "/glib-2.0/settings");
    const std::string port = std::to_string(proxy->port());
    WriteFile(folder + "/glib-2.0/settings/keyfile",
              "[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=" +
                  port + "\n\n[system/proxy/http]\nhost='127.0.0.1'\nport=" + port + "\n");
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    ::setenv("GIO_USE_PROXY_RESOLVER", "gnome", 1);
    // libcurl reads such variables by itself, so one left over from the machine running the tests
    // could send requests another way than the settings file says.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy"})
      ::unsetenv(name);
  }
  void TearDown() override {
    proxy.reset();
    std::filesystem::remove_all(folder);
  }
  std::unique_ptr<LoopbackProxy> proxy;
  std::string folder;
};

// Registered during static initialisation, so SetUp runs ahead of every test. GoogleTest owns and
// deletes the object; this pointer only lets the tests reach the proxy.
DesktopSettings* const gDesktop =
    static_cast<DesktopSettings*>(::testing::AddGlobalTestEnvironment(new DesktopSettings));

// rfind with position 0 tests for a prefix. The space after the port keeps 808 from matching a
// tunnel to 8080.
bool HasTunnelTo(int port) {
  for (const std::string& head : gDesktop->proxy->heads())
    if (head.rfind("CONNECT 127.0.0.1:" + std::to_string(port) + " ", 0) == 0) return true;
  return false;
}

// The first answer with a usable scheme wins: ftp is passed over for the http entry after it, and
// an empty list means a direct connection. A plain `socks` becomes `socks5h`, which leaves looking
// up host names to the proxy.
TEST(DesktopProxy, ResolverAnswersBecomeLibcurlsProxies) {
  EXPECT_EQ(ProxyFromResolverAnswer({"direct://"}), HttpProxy::Direct());
  EXPECT_EQ(ProxyFromResolverAnswer({"http://p:3128", "direct://"}), HttpProxy::Named("http://p:3128"));
  EXPECT_EQ(ProxyFromResolverAnswer({"socks://p:1080"}), HttpProxy::Named("socks5h://p:1080"));
  EXPECT_EQ(ProxyFromResolverAnswer({"socks4a://p:1080"}), HttpProxy::Named("socks4a://p:1080"));
  EXPECT_EQ(ProxyFromResolverAnswer({"ftp://p:21", "http://q:8080"}), HttpProxy::Named("http://q:8080"));
  EXPECT_EQ(ProxyFromResolverAnswer({}), HttpProxy::Direct());
}

TEST(DesktopProxy, EstimatesLeaveThroughTheDesktopsProxy) {
  SetExtraCaFileForTests(CaFile());
  FakeAdPlatform platform("sid=s1");
  platform.SetFigure("100006723433", 4321);
  platform.Start();
  Settings settings;
  settings.adApiHost = platform.Host();
  settings.adSiteHost = "www.ad.example.test";

  DesktopProxy wayOut(EstimateUrl(settings));
  // The resolver's answer arrives through the main loop, so the loop has to run before Current is
  // compared.
  ASSERT_TRUE(RunUntil([&] { return wayOut.answered(); }));
  EXPECT_EQ(wayOut.Current(), HttpProxy::Named("http://127.0.0.1:" + std::to_string(gDesktop->proxy->port())));

  // The last argument is a callback that reads the proxy from wayOut, so wayOut is declared before
  // the estimator and outlives it.
  MultiEstimator estimator(
      settings, [] { return Text("sid=s1"); }, PostToMainLoop, {}, {}, [&] { return wayOut.Current(); });
  std::optional<std::int64_t> figure;
  bool done = false;
  estimator.Start("100006723433", [&](ProductQueryResult result, EstimateOutcome) {
    figure = result.figure;
    done = true;
  });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(figure, 4321);
  EXPECT_TRUE(HasTunnelTo(std::stoi(platform.Host().substr(10))));
}

TEST(DesktopProxy, TheLoginBrowserLeavesTheSameWay) {
  if (!std::getenv("DISPLAY") || !InitWindowSystem()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  HttpsServer store;
  store.server().Get("/home", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>home</title></head><body>home</body></html>", "text/html");
  });
  store.Start();
  AppEnvironment env;
  env.settings.backOfficeHomeUrl = store.Url("/home");
  env.settings.loginPageUrl = store.Url("/login");
  env.settings.cookieDomain = "127.0.0.1";
  bool loaded = false;
  // The hook has to be in place before LoginWindow is made from env. It refers to store and
  // loaded, both declared ahead of the window and so destroyed after it.
  env.prepareBrowser = [&](WebBrowser& browser) {
    // The certificate is trusted; the proxy is left to the desktop.
    LoopbackEngine engine;
    engine.leafPemFile = ServerCertFile();
    engine.hosts = {"127.0.0.1"};
    engine.viewMade = [&](WebKitWebView* view) {
      OnPageLoaded(view, [&](const std::string& url) { loaded = loaded || url == store.Url("/home"); });
    };
    UseLoopbackEngine(browser, std::move(engine));
  };
  Text cookie;
  LoginWindow window(env, cookie, {});
  // A failed load ends the wait as well, so an error shows at once rather than after the full page
  // limit.
  ASSERT_TRUE(RunUntil([&] { return loaded || window.shownFailure() != LoadFailure::kNotAFailure; }, kPageLimit));
  EXPECT_TRUE(loaded);
  // The store is on loopback and could be reached directly, so a loaded page does not yet show
  // that the proxy was used.
  EXPECT_TRUE(HasTunnelTo(store.port()));
}

}  // namespace
}  // namespace jdsales::test
