/*
 * Takes a base folder from the environment or the password database, has PreparePrivateFolder
 * ready the jdsales folder under it, and returns either a path or a problem, never both.
 */
#include "cli/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"

namespace jdsales::cli {
namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  // A missing or relative HOME falls through to the effective user's entry; an empty result means
  // no home was found.
  const passwd* entry = ::getpwuid(::geteuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

}  // namespace

CliDataFolder FindDataFolder() {
  CliDataFolder folder;
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) {
      folder.problem = "no home folder is known (HOME and XDG_DATA_HOME are unset)";
      return folder;
    }
    base = home + "/.local/share";
  }
  const std::string path = base + "/jdsales/";
  folder.problem = PreparePrivateFolder(path);
  if (folder.problem.empty()) folder.path = path;
  return folder;
}

}  // namespace jdsales::cli
