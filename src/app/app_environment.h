// What a run of the program is given: the store's addresses, its data folder,
// and observation points that only tests fill in.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/data_folder.h"
#include "platform/sandbox_probe.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace jdsales {

class WebBrowser;
class Program;

struct AppEnvironment {
  Settings settings;
  // Holds the saved login, the cookies' attributes, the browser's cookie jar
  // and local storage, and the history (platform/data_folder.h). Ends in "/".
  // Empty when there is no usable private folder: the run then keeps nothing
  // on disk.
  std::string dataFolder;
  // Why there is no data folder (English), shown to the user at start.
  std::string dataFolderProblem;
  // The umask the user started the program with, before GuardProcessSecrets
  // narrowed it: exported tables are the user's documents and get the mode
  // their other files get. Unset: the process's umask.
  std::optional<mode_t> userUmask;
  // Whether the browser's sandbox can start here, asked once before the
  // first window; empty: not asked.
  std::function<SandboxCheck()> checkSandbox;
  // The command-line tool the watch list's timer runs. Empty: jdsales-cli
  // beside this program, where the package installs both.
  std::string cliProgram;

  // --- Left empty by the program. ---
  // Called once the browser exists and before it navigates; tests adapt the
  // browser's engine to their loopback servers here.
  std::function<void(WebBrowser&)> prepareBrowser;
  // Called after each balloon is shown, with its text (GBK).
  std::function<void(const Text&)> balloonShown;
  // Called after each login capture has opened (or brought back) the query
  // window.
  std::function<void(Program&)> queryWindowOpened;
  // Takes the links the login view sends to the desktop's browser (UTF-8),
  // in place of that browser.
  std::function<void(const std::string&)> openElsewhere;
};

// The file the captured login is saved in.
// Empty when there is no data folder (nothing is then saved).
inline std::string SavedCookieFile(const AppEnvironment& env) {
  return DataFilePath(env.dataFolder, kSavedLoginFileName);
}

// The file the saved login's cookie attributes are kept in, beside it.
inline std::string SavedCookieAttributesFile(const AppEnvironment& env) {
  return DataFilePath(env.dataFolder, kCookieAttributesFileName);
}

}  // namespace jdsales
