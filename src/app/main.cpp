// The program: the merchant logs in in the first window, then queries monthly
// sales in the second.
#include <cstdio>

#include "app/program.h"
#include "platform/gui/desktop.h"

int main() {
  jdsales::AppEnvironment env;
  env.settings = jdsales::DefaultSettings();
  env.dataFolder = jdsales::UserDataFolder();
  if (env.dataFolder.empty()) {
    std::fputs("jdsales: cannot make the data folder\n", stderr);
  }
  const int status = jdsales::RunProgram(std::move(env));
  if (status != 0) std::fputs("jdsales: cannot open the display\n", stderr);
  return status;
}
