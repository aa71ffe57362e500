// What a run of the program is given: the store's addresses, its data folder,
// and observation points that only tests fill in.
#pragma once

#include <functional>
#include <string>

#include "platform/settings.h"
#include "platform/text.h"

namespace jdsales {

class WebBrowser;
class Program;

struct AppEnvironment {
  Settings settings;
  // Holds cookie_shop.ini, the browser's cookies.dat and local storage.
  // Ends in "/".
  std::string dataFolder;

  // --- Left empty by the program. ---
  // Called once the browser exists and before it navigates; tests trust
  // their certificate and route through their proxy here.
  std::function<void(WebBrowser&)> prepareBrowser;
  // Called after each balloon is shown, with its text (GBK).
  std::function<void(const Text&)> balloonShown;
  // Called after each login capture has opened (or brought back) the query
  // window.
  std::function<void(Program&)> queryWindowOpened;
};

// The file the captured login is saved in.
// Empty when there is no data folder (nothing is then saved).
inline std::string SavedCookieFile(const AppEnvironment& env) {
  return env.dataFolder.empty() ? std::string() : env.dataFolder + "cookie_shop.ini";
}

}  // namespace jdsales
