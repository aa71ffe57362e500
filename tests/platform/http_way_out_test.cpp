// Which way requests leave: directly, through the environment's proxy or a
// named one, against a real HTTPS server and a real CONNECT proxy on
// loopback; and the failures that belong to the way rather than the server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/http_proxy.h"
#include "platform/http_request.h"
#include "support/https_server.h"
#include "support/loopback_proxy.h"
#include "support/loopback_socket.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

const char* const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy",
                                       "ALL_PROXY",   "no_proxy",    "NO_PROXY"};

// Sets the proxy variables of one case and clears the others; restores
// nothing, as no test here runs without setting its own.
void SetProxyEnvironment(std::initializer_list<std::pair<const char*, std::string>> values) {
  for (const char* name : kProxyVariables) ::unsetenv(name);
  for (const auto& [name, value] : values) ::setenv(name, value.c_str(), 1);
}

int RefusedPort() {
  int port = 0;
  close(test::ListenOnLoopback(port));
  return port;
}

TEST(EnvironmentProxy, NamesAProxyAsLibcurlReadsTheVariables) {
  struct Case {
    const char* name;
    std::initializer_list<std::pair<const char*, std::string>> env;
    const char* url;
    bool viaProxy;
  };
  const Case cases[] = {
      {"https_proxy for https", {{"https_proxy", "http://p:1"}}, "https://shop.jd.com/x", true},
      {"HTTPS_PROXY in capitals", {{"HTTPS_PROXY", "http://p:1"}}, "https://shop.jd.com/", true},
      {"https_proxy is not for http", {{"https_proxy", "http://p:1"}}, "http://shop.jd.com/", false},
      {"all_proxy for any scheme", {{"all_proxy", "socks5://p:1"}}, "https://shop.jd.com/", true},
      {"nothing set", {}, "https://shop.jd.com/", false},
      {"no_proxy names the domain",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "x.org, .jd.com"}},
       "https://shop.jd.com/",
       false},
      {"no_proxy names the host with a port in the URL",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "127.0.0.1"}},
       "https://127.0.0.1:8443/",
       false},
      {"a suffix that is no domain above",
       {{"https_proxy", "http://p:1"}, {"no_proxy", "d.com"}},
       "https://jd.com/",
       true},
      {"no_proxy *", {{"https_proxy", "http://p:1"}, {"NO_PROXY", "*"}}, "https://shop.jd.com/", false},
  };
  for (const Case& c : cases) {
    SetProxyEnvironment(c.env);
    EXPECT_EQ(EnvironmentNamesProxyFor(c.url), c.viaProxy) << c.name;
  }
  SetProxyEnvironment({});
}

class WayOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetExtraCaFileForTests(test::CaFile());
    server_.server().set_keep_alive_timeout(1);  // the shared pool holds connections open
    server_.server().Get("/",
                         [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server_.Start();
  }
  void TearDown() override { SetProxyEnvironment({}); }

  // One GET of the server's page with the proxy setting; the failure, or
  // kNone with the body checked.
  HttpFailure Fetch(int setting, const std::string& proxy = {}) {
    auto request = HttpRequest::Create();
    EXPECT_TRUE(request->SetProxy(setting, proxy));
    EXPECT_TRUE(request->Open("GET", server_.Url("/")));
    if (request->SendText("")) {
      EXPECT_EQ(request->ResponseBody(), "ok");
    }
    return request->Failure();
  }

  test::HttpsServer server_;
  test::LoopbackProxy proxy_;
};

TEST_F(WayOutTest, EachSettingTakesItsWay) {
  SetProxyEnvironment({{"https_proxy", proxy_.Url()}});
  EXPECT_EQ(Fetch(HttpRequest::kProxyDirect), HttpFailure::kNone);
  EXPECT_EQ(proxy_.heads().size(), 0u) << "direct ignores the environment";

  EXPECT_EQ(Fetch(HttpRequest::kProxyDefault), HttpFailure::kNone);
  ASSERT_EQ(proxy_.heads().size(), 1u);
  EXPECT_EQ(proxy_.heads()[0].rfind("CONNECT 127.0.0.1:" + std::to_string(server_.port()) + " ", 0), 0u);

  SetProxyEnvironment({{"https_proxy", proxy_.Url()}, {"no_proxy", "127.0.0.1"}});
  EXPECT_EQ(Fetch(HttpRequest::kProxyDefault), HttpFailure::kNone);
  EXPECT_EQ(proxy_.heads().size(), 1u) << "no_proxy exempts the host";

  // A proxy of its own, so no tunnel of the environment's proxy is reused.
  SetProxyEnvironment({});
  test::LoopbackProxy named;
  EXPECT_EQ(Fetch(HttpRequest::kProxyNamed, named.Address()), HttpFailure::kNone);
  EXPECT_EQ(named.heads().size(), 1u);
}

// The proxy's trouble is told apart from the server's, whichever way the
// proxy was chosen.
TEST_F(WayOutTest, TheProxysFailuresAreItsOwn) {
  test::LoopbackProxy asking;
  asking.AskForCredentials();
  const std::string closed = "127.0.0.1:" + std::to_string(RefusedPort());
  EXPECT_EQ(Fetch(HttpRequest::kProxyNamed, asking.Address()), HttpFailure::kProxyAuth);
  EXPECT_EQ(Fetch(HttpRequest::kProxyNamed, closed), HttpFailure::kProxyRefused);
  SetProxyEnvironment({{"https_proxy", "http://" + closed}});
  EXPECT_EQ(Fetch(HttpRequest::kProxyDefault), HttpFailure::kProxyRefused);
  SetProxyEnvironment({{"https_proxy", asking.Url()}});
  EXPECT_EQ(Fetch(HttpRequest::kProxyDefault), HttpFailure::kProxyAuth);

  // The proxy is fine; the server behind it is not listening.
  proxy_.Route("shop.example.test", RefusedPort());
  auto request = HttpRequest::Create();
  ASSERT_TRUE(request->SetProxy(HttpRequest::kProxyNamed, proxy_.Address()));
  ASSERT_TRUE(request->Open("GET", "https://shop.example.test/"));
  EXPECT_FALSE(request->SendText(""));
  EXPECT_EQ(request->Failure(), HttpFailure::kProxyRefused) << request->FailureReason();
}

// Without a proxy, a name that does not resolve is the machine's trouble; a
// refused connection is the server's.
TEST_F(WayOutTest, NoNetworkIsToldFromARefusingServer) {
  auto request = HttpRequest::Create();
  ASSERT_TRUE(request->Open("GET", "https://no-such-host.invalid/"));
  EXPECT_FALSE(request->SendText(""));
  EXPECT_EQ(request->Failure(), HttpFailure::kNoNetwork) << request->FailureReason();
  ASSERT_TRUE(request->Open("GET", "https://127.0.0.1:" + std::to_string(RefusedPort()) + "/"));
  EXPECT_FALSE(request->SendText(""));
  EXPECT_EQ(request->Failure(), HttpFailure::kConnect) << request->FailureReason();
}

}  // namespace
}  // namespace jdsales
