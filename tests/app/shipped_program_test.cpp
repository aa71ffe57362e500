// The program binary holds none of the engine calls only tests make: trusting
// a test certificate, routing through a proxy, running scripts in the page.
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

}  // namespace
}  // namespace jdsales
