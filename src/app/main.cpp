// The program: the merchant logs in in the first window, then queries monthly
// sales in the second.
#include <cstdio>

#include "app/program.h"
#include "platform/gui/desktop.h"

int main() {
  jdsales::GuardProcessSecrets();
  jdsales::AppEnvironment env;
  env.settings = jdsales::DefaultSettings();
  jdsales::DataFolder folder = jdsales::UserDataFolder();
  env.dataFolder = folder.path;
  env.dataFolderProblem = folder.problem;
  const int status = jdsales::RunProgram(std::move(env));
  if (status != 0) std::fputs("jdsales: cannot open the display\n", stderr);
  return status;
}
