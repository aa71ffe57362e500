/*
 * Works out one folder path from the environment and the password database, then has it created
 * and checked. FindDataFolder reads the process state and hands it to DataFolderPathFor, whose
 * result depends on its arguments only. A path is offered for use only once PreparePrivateFolder
 * accepts it.
 */
#include "platform/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace jdsales {
namespace {

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

// "/" gives the empty text, so that appending "/name" gives "/name".
std::string WithoutTrailingSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::string AccountHome() {
  // Looked up by effective user, the same id PreparePrivateFolder requires as the folder's owner.
  const passwd* entry = ::getpwuid(::geteuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

}  // namespace

std::string DataFilePath(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string() : folder + std::string(name);
}

std::string DataFolderPathFor(const char* xdgDataHome, const char* home, std::string_view accountHome) {
  std::string base;
  if (IsAbsolute(xdgDataHome)) {
    base = WithoutTrailingSlashes(xdgDataHome);
  } else if (IsAbsolute(home)) {
    // A HOME of "/" is stripped to "", so the result is "/.local/share/jdsales/" without a doubled
    // slash.
    base = WithoutTrailingSlashes(home) + "/.local/share";
  } else if (!accountHome.empty() && accountHome[0] == '/') {
    base = WithoutTrailingSlashes(accountHome) + "/.local/share";
  } else {
    return {};
  }
  return base + "/jdsales/";
}

DataFolder FindDataFolder() {
  DataFolder folder;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // The password database is asked only when the environment names no home.
  const std::string path =
      DataFolderPathFor(xdg, home, IsAbsolute(xdg) || IsAbsolute(home) ? std::string() : AccountHome());
  folder.looked = path;
  // An empty path gives kNoPath here, so `path` stays empty too.
  folder.check = PreparePrivateFolder(path);
  if (folder.check.ok()) folder.path = path;
  return folder;
}

}  // namespace jdsales
