#include "history/kept_aside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace jdsales::history {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Stamp(int64_t nowMs) {
  const std::time_t seconds = static_cast<std::time_t>(nowMs / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

Error Failed(const std::string& doing) {
  return {ErrorCode::kIo,
          doing + ": " + std::string(ErrorCodeName(ErrorCode::kIo)) + " (" + std::strerror(errno) + ")"};
}

}  // namespace

std::string AsideName(const std::string& path, int64_t nowMs) {
  const std::string base = path + ".damaged-" + Stamp(nowMs);
  std::string aside = base;
  for (int n = 2; Exists(aside) || Exists(aside + "-wal") || Exists(aside + "-shm"); ++n) {
    aside = base + "-" + std::to_string(n);
  }
  return aside;
}

Error ReplaceAside(const std::string& path, const std::string& aside, const std::string& replacement) {
  // The companions go first: left at their names, they would be read as
  // part of the new file.
  for (const char* companion : {"-wal", "-shm"}) {
    const std::string from = path + companion;
    if (Exists(from) && std::rename(from.c_str(), (aside + companion).c_str()) != 0)
      return Failed("moving " + from + " aside");
  }
  if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    if (std::rename(replacement.c_str(), aside.c_str()) != 0) return Failed("moving " + path + " aside");
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Failed("replacing " + path);
  // A file system without the swap: the damaged file goes first, and the new
  // one is linked in only where nothing else appeared meanwhile.
  if (std::rename(path.c_str(), aside.c_str()) != 0) return Failed("moving " + path + " aside");
  if (::link(replacement.c_str(), path.c_str()) != 0) return Failed("putting the recovered history at " + path);
  ::unlink(replacement.c_str());
  return {};
}

}  // namespace jdsales::history
