// The program binary as shipped: it holds none of the engine calls only tests
// make (trusting a test certificate, routing through a proxy, running scripts
// in the page), and it finds its data folder as jdsales-cli does.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace jdsales {
namespace {

TEST(ShippedProgram, HasNoTestHooks) {
  const std::string binary = test::ReadFile(JDSALES_PROGRAM);
  ASSERT_FALSE(binary.empty());
  // The search sees the engine calls the program does make.
  EXPECT_NE(binary.find("webkit_web_context_set_sandbox_enabled"), std::string::npos);
  for (const char* hook :
       {"webkit_web_context_allow_tls_certificate_for_host", "webkit_network_proxy_settings_new",
        "webkit_web_view_evaluate_javascript", "UseLoopbackEngine", "SetExtraCaFileForTests", "TrustExtraCaFile"})
    EXPECT_EQ(binary.find(hook), std::string::npos) << hook;
}

// Before the display is opened the program finds (and makes) its data
// folder: a run without a display shows where. A relative XDG_DATA_HOME is
// ignored, as the XDG rules and jdsales-cli (tests/cli) ignore it.
TEST(ShippedProgram, IgnoresARelativeXdgDataHomeAsJdsalesCliDoes) {
  char pattern[] = "/tmp/jdsales-shipped-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string home = pattern;
  const std::string command = "cd '" + home + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home +
                              "' XDG_DATA_HOME=rel/share '" JDSALES_PROGRAM "' >/dev/null 2>&1 </dev/null";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);  // no display
  struct stat info {};
  ASSERT_EQ(::lstat((home + "/.local/share/jdsales").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(::lstat((home + "/rel").c_str(), &info), 0);
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace jdsales
