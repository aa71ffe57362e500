// The program: the merchant logs in in the first window, then queries monthly
// sales in the second.
#include <cstdio>
#include <string_view>

#include "app/file_words.h"
#include "app/program.h"
#include "platform/data_folder.h"
#include "platform/gui/desktop_identity.h"

int main(int argc, char** argv) {
  const mode_t userUmask = jdsales::GuardProcessSecrets();
  // JDSALES_VERSION and JDSALES_APP_ID come from the build (cmake/Install.cmake).
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts("jdsales " JDSALES_VERSION);
    return 0;
  }
  jdsales::SetDesktopIdentity(JDSALES_APP_ID);

  jdsales::AppEnvironment env;
  env.settings = jdsales::DefaultSettings();
  env.userUmask = userUmask;
  // The same folder, by the same rule, as jdsales-cli finds.
  jdsales::DataFolder folder = jdsales::FindDataFolder();
  env.dataFolder = folder.path;
  env.dataFolderProblem = jdsales::DataFolderProblemText(folder);
  env.checkSandbox = [] { return jdsales::CheckSandbox(jdsales::CurrentSandboxEnvironment()); };
  const int status = jdsales::RunProgram(std::move(env));
  if (status == 1) std::fputs("jdsales: cannot open the display\n", stderr);
  return status;
}
