// jdsales-cli as a child process leaves through the proxy the environment
// names (https_proxy), as curl and other command-line tools do, and tells
// the proxy's and the network's trouble from the store's on stderr.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "export/read_back.h"
#include "fake_estimate_server.h"
#include "platform/data_folder.h"
#include "support/loopback_proxy.h"
#include "support/test_paths.h"

namespace jdsales::cli {
namespace {

using test::ScratchFolder;

constexpr const char* kSession = "thor=SESSION42";

class ProgramProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string data = home_.path() + "/data/jdsales/";
    ASSERT_EQ(::mkdir((home_.path() + "/data").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    test::WriteFile(data + kSavedLoginFileName, kSession);
    server_ = test::StartFakeEstimateServer(test::Protocol::kHttp1, kSession);
    server_->SetFigure("111", 7);
  }

  // One query of SKU 111 with `proxyVariables` ("name=value ...") in its
  // environment; its exit status.
  int Query(const std::string& proxyVariables, const std::string& apiHost = {}) {
    const std::string command =
        "env -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy -u NO_PROXY"
        " -u DISPLAY -u WAYLAND_DISPLAY HOME='" +
        home_.path() + "' XDG_DATA_HOME='" + home_.path() +
        "/data' JDSALES_TEST_AD_API_HOST=" + (apiHost.empty() ? server_->Host() : apiHost) + " " + proxyVariables +
        " '" + JDSALES_CLI_LOOPBACK_PROGRAM + "' query 111 >'" + (work_ / "stdout") + "' 2>'" + (work_ / "stderr") +
        "' </dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out() const { return test::ReadFile(work_ / "stdout"); }
  std::string Err() const { return test::ReadFile(work_ / "stderr"); }

  ScratchFolder home_;
  ScratchFolder work_;
  std::unique_ptr<test::FakeEstimateServer> server_;
  test::LoopbackProxy proxy_;
};

TEST_F(ProgramProxyTest, TheQueryGoesThroughTheEnvironmentsProxy) {
  EXPECT_EQ(Query("https_proxy=" + proxy_.Url()), 0) << Err();
  EXPECT_EQ(Out(), "111\t111\t7\n");
  ASSERT_EQ(proxy_.heads().size(), 1u);
  EXPECT_EQ(proxy_.heads()[0].rfind("CONNECT " + server_->Host() + " ", 0), 0u) << proxy_.heads()[0];
}

TEST_F(ProgramProxyTest, AProxyWantingCredentialsIsNamedAsSuch) {
  proxy_.AskForCredentials();
  EXPECT_EQ(Query("https_proxy=" + proxy_.Url()), 1);
  EXPECT_EQ(Out(), "111\t111\t代理服务器要求身份验证，请检查代理的用户名和密码\n");
  EXPECT_NE(Err().find("代理服务器未放行查询：请检查代理设置"), std::string::npos) << Err();
  EXPECT_TRUE(server_->Asked().empty());
}

// A name that resolves nowhere is this machine's trouble; a store that
// refuses is the store's. Each says so on stderr.
TEST_F(ProgramProxyTest, NoNetworkIsToldFromTheStoresTrouble) {
  EXPECT_EQ(Query("", "no-such-host.invalid"), 1);
  EXPECT_EQ(Out(), "111\t111\t网络不通（无法解析地址或没有路由），请检查本机网络\n");
  EXPECT_NE(Err().find("本机没有网络连接，查询未能发出：请检查网线或无线网络"), std::string::npos) << Err();

  server_->SetStatus("111", 503);
  EXPECT_EQ(Query(""), 1);
  EXPECT_EQ(Out(), "111\t111\t服务器返回错误 503\n");
  EXPECT_NE(Err().find("网络正常，但京东服务器未给出结果：请稍后再试"), std::string::npos) << Err();
}

}  // namespace
}  // namespace jdsales::cli
