#include "history/database_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace jdsales::history {

Error FileError(int errnoValue, const std::string& path) {
  ErrorCode code = ErrorCode::kCannotOpen;
  if (errnoValue == EROFS || errnoValue == EACCES || errnoValue == EPERM) code = ErrorCode::kReadOnly;
  if (errnoValue == ENOSPC || errnoValue == EDQUOT) code = ErrorCode::kDiskFull;
  return {code, "opening " + path + ": " + std::string(ErrorCodeName(code)) + " (" + std::strerror(errnoValue) + ")"};
}

std::string MakeEmptyPrivateFile(const std::string& path) {
  std::string name = path + ".XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // mkstemp makes it 0600 whatever the umask; the descriptor is closed before
  // the file gets a name SQLite could open.
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return {};
  ::close(fd);
  return buffer.data();
}

namespace {

constexpr mode_t kPrivate = S_IRUSR | S_IWUSR;

// Narrows a regular file of ours that others could read. The data folder is
// private to this user, so nothing can swap the file between the lstat and
// the chmod.
Error Narrow(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 0777) == kPrivate || st.st_uid != ::geteuid()) return {};
  if (::chmod(path.c_str(), kPrivate) != 0) return FileError(errno, path);
  return {};
}

Error CheckExisting(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) {
    return {ErrorCode::kSymlink,
            "opening " + path + ": " + std::string(ErrorCodeName(ErrorCode::kSymlink)) + "; it was not followed"};
  }
  if (!S_ISREG(st.st_mode)) return {ErrorCode::kCannotOpen, "opening " + path + ": not a regular file"};
  return Narrow(path, st);
}

}  // namespace

Error PrepareDatabaseFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (Error e = CheckExisting(path, st)) return e;
  } else if (errno != ENOENT) {
    return FileError(errno, path);
  } else {
    const std::string fresh = MakeEmptyPrivateFile(path);
    if (fresh.empty()) return FileError(errno, path);
    // link() never replaces what another program made meanwhile; then that
    // file is the history and is checked like any existing one.
    const int linked = ::link(fresh.c_str(), path.c_str());
    const int linkErrno = errno;
    ::unlink(fresh.c_str());
    if (linked != 0 && linkErrno != EEXIST) return FileError(linkErrno, path);
    if (linked != 0) {
      if (::lstat(path.c_str(), &st) != 0) return FileError(errno, path);
      if (Error e = CheckExisting(path, st)) return e;
    }
  }
  // SQLite gives a new -wal or -shm the mode of the database file; older
  // ones may have been made wider.
  for (const char* companion : {"-wal", "-shm"}) {
    const std::string name = path + companion;
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (Error e = Narrow(name, st)) return e;
    }
  }
  return {};
}

}  // namespace jdsales::history
