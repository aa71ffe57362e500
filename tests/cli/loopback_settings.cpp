// Turns jdsales-cli's own main (src/cli/main.cpp, compiled unchanged) into
// cli_loopback_program, which talks to the loopback estimate server: the
// link routes main's call of DefaultSettings here (-Wl,--wrap), and this
// trusts the test CA and takes the server's address from
// JDSALES_TEST_AD_API_HOST. The shipped program has neither hook.
#include <cstdlib>

#include "platform/settings.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

// The names the linker gives the wrapped function and the original.
jdsales::Settings RealDefaultSettings() __asm__("__real__ZN7jdsales15DefaultSettingsEv");
jdsales::Settings LoopbackDefaultSettings() __asm__("__wrap__ZN7jdsales15DefaultSettingsEv");

jdsales::Settings LoopbackDefaultSettings() {
  jdsales::SetExtraCaFileForTests(jdsales::test::CaFile());
  jdsales::Settings settings = RealDefaultSettings();
  if (const char* host = std::getenv("JDSALES_TEST_AD_API_HOST")) settings.adApiHost = host;
  settings.adSiteHost = "ad.example.test";
  settings.productPageHost = "item.example.test";
  return settings;
}
