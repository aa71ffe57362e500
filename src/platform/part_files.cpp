/*
 * Builds and recognises the names of a save's temporary files and deletes the ones nobody is using
 * any more. RemoveStalePartFiles lists the folder, keeps the entries IsPartFileOf accepts, and
 * opens each to judge the file itself rather than its name. RemoveIfUnlocked then makes the last
 * checks under a lock and unlinks. Name and check share the constants below, so a change to the
 * format must keep both in step.
 */
#include "platform/part_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace jdsales {
namespace {

constexpr std::string_view kSuffix = ".part";
constexpr std::size_t kRandomDigits = 16;

bool IsLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes `entry` when it is still the file `fd` has open and nobody holds
// a lock on it.
void RemoveIfUnlocked(int folderFd, const std::string& entry, int fd, const struct stat& opened) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return;
  // The name may have been renamed away or reused since the open, so device and inode are compared
  // again once the lock is held.
  struct stat now {};
  if (::fstatat(folderFd, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) return;
  ::unlinkat(folderFd, entry.c_str(), 0);
}

}  // namespace

std::string PartFileName(std::string_view name, std::uint64_t random) {
  char digits[kRandomDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
  return "." + std::string(name) + "." + digits + std::string(kSuffix);
}

bool IsPartFileOf(std::string_view entry, std::string_view name) {
  // For "a.txt" this is 1 + 5 + 1 + 16 + 5 = 28, the length of ".a.txt.00000000000000ff.part".
  const std::size_t size = 1 + name.size() + 1 + kRandomDigits + kSuffix.size();
  if (name.empty() || entry.size() != size || entry[0] != '.' || entry.substr(1, name.size()) != name) return false;
  const std::string_view rest = entry.substr(1 + name.size());
  return rest[0] == '.' && IsLowerHex(rest.substr(1, kRandomDigits)) && rest.substr(1 + kRandomDigits) == kSuffix;
}

void RemoveStalePartFiles(const std::string& folder, std::string_view name, std::int64_t minAgeSeconds) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  std::vector<std::string> candidates;
  // Names are gathered first, so nothing is unlinked while the folder is still being read.
  while (const dirent* entry = ::readdir(dir)) {
    if (IsPartFileOf(entry->d_name, name)) candidates.emplace_back(entry->d_name);
  }
  // This descriptor belongs to `dir`: it must not be closed separately and ends with closedir.
  const int folderFd = ::dirfd(dir);
  const uid_t me = ::geteuid();
  const std::time_t staleBefore = std::time(nullptr) - minAgeSeconds;
  for (const std::string& entry : candidates) {
    // O_NOFOLLOW and O_NONBLOCK: a link is not followed, a FIFO not waited on.
    int fd = ::openat(folderFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // A file this user may write but not read can still be locked through a write-only descriptor.
    if (fd < 0) fd = ::openat(folderFd, entry.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == me &&
        opened.st_mtim.tv_sec <= staleBefore)
      RemoveIfUnlocked(folderFd, entry, fd, opened);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace jdsales
