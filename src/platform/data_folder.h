// The per-user data folder both programs keep the seller's files in: where it
// is, whether it may be used, and the name of each file in it.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace jdsales {

// The files in the data folder. Each name is spelled here only.
inline constexpr const char* kSavedLoginFileName = "cookie_shop.ini";
inline constexpr const char* kCookieAttributesFileName = "cookie_attributes.txt";
inline constexpr const char* kCookieJarFileName = "cookies.dat";
inline constexpr const char* kHistoryFileName = "history.sqlite";
inline constexpr const char* kHistoryViewFileName = "history_view.ini";
inline constexpr const char* kWebhookFileName = "alert_webhook.ini";  // mode 0600: its URL is a key
inline constexpr const char* kRunLockFileName = "run.lock";           // held by the run of queries going

// "<folder><name>"; empty when `folder` is (there is no data folder, and
// nothing is kept on disk).
std::string DataFilePath(const std::string& folder, std::string_view name);

struct DataFolder {
  std::string path;    // ends in "/"; empty when it cannot be used
  std::string looked;  // where it was looked for, usable or not; empty when no home folder is known
  FolderCheck check;   // why it cannot be used: kNoPath when no home folder is known
};

// Where the folder is by the XDG Base Directory rules, from the values of
// XDG_DATA_HOME and HOME (null when unset) and the home folder of the
// password database: "$XDG_DATA_HOME/jdsales/" when that is an absolute path
// (a relative one is ignored, as the rules say), else
// "$HOME/.local/share/jdsales/" when HOME is absolute, else the same below
// `accountHome`. Empty when none of them is usable.
std::string DataFolderPathFor(const char* xdgDataHome, const char* home, std::string_view accountHome);

// The folder for this process's environment and user, made private when
// missing (see PreparePrivateFolder). Both programs find their files here.
DataFolder FindDataFolder();

}  // namespace jdsales
