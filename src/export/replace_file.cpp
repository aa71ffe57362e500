#include "export/replace_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "export/part_files.h"
#include "platform/files.h"

namespace jdsales {

namespace {

constexpr int kNameAttempts = 16;

SaveError ErrorFor(int systemError) {
  switch (systemError) {
    case ENOENT:
    case ENOTDIR:
      return SaveError::kNoSuchFolder;
    case EACCES:
    case EPERM:
      return SaveError::kPermissionDenied;
    case EROFS:
      return SaveError::kReadOnlyFileSystem;
    case ENOSPC:
    case EDQUOT:
      return SaveError::kDiskFull;
    case EFBIG:
      return SaveError::kFileTooLarge;
    case EISDIR:
      return SaveError::kTargetIsFolder;
    default:
      return SaveError::kIoError;
  }
}

std::string Reason(SaveError error) {
  switch (error) {
    case SaveError::kNoSuchFolder:
      return "文件夹不存在";
    case SaveError::kPermissionDenied:
      return "没有写入权限";
    case SaveError::kReadOnlyFileSystem:
      return "磁盘是只读的";
    case SaveError::kDiskFull:
      return "磁盘空间不足";
    case SaveError::kFileTooLarge:
      return "文件超出大小限制";
    case SaveError::kTargetIsFolder:
      return "同名的文件夹已存在";
    case SaveError::kNotARegularFile:
      return "同名的特殊文件已存在";
    default:
      return "读写错误";
  }
}

SaveResult Failure(int systemError, std::optional<SaveError> known = std::nullopt) {
  SaveError error = known.value_or(ErrorFor(systemError));
  return SaveResult{error, systemError,
                    "保存失败：" + Reason(error) + "（" + std::string(std::strerror(systemError)) + "）"};
}

// Some file systems (FUSE mounts, for one) cannot flush; the bytes written
// are then as safe as that file system makes them.
bool SyncUnsupported(int systemError) {
  return systemError == EINVAL || systemError == ENOSYS || systemError == ENOTSUP;
}

struct SplitPath {
  std::string folder;  // with its trailing '/', or empty for the working folder
  std::string name;
};

SplitPath Split(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Opens a new, not yet existing part file beside the target, locked for as
// long as it is open so that no other save takes it for a leftover.
int CreateTemporary(const SplitPath& target, mode_t mode, std::string* tempPath) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *tempPath = target.folder + PartFileName(target.name, random());
    int fd = ::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The permission bits the saved file gets, when they are to be set rather
// than left to open() and the process's umask.
std::optional<mode_t> WantedMode(const std::string& path, const SaveOptions& options) {
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) return old.st_mode & 0777;
  if (options.newFileUmask) return 0666 & ~*options.newFileUmask;
  return std::nullopt;
}

void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

SaveResult CheckReplaceable(const std::string& path) {
  const SplitPath target = Split(path);
  if (target.name.empty() || target.name == "." || target.name == "..") return Failure(EISDIR);
  const std::string folder = target.folder.empty() ? "." : target.folder;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return Failure(errno);
  if (!S_ISDIR(info.st_mode)) return Failure(ENOTDIR);
  // A new name and a rename both need write and search permission on the folder.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return Failure(errno);
  const bool sticky = (info.st_mode & S_ISVTX) != 0;
  const uid_t folderOwner = info.st_uid;
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? SaveResult{} : Failure(errno);
  if (S_ISDIR(info.st_mode)) return Failure(EISDIR);
  if (!S_ISREG(info.st_mode)) return Failure(EEXIST, SaveError::kNotARegularFile);
  // In a sticky folder (/tmp) only the file's or the folder's owner may
  // rename over it.
  const uid_t me = ::geteuid();
  struct stat link {};
  if (sticky && me != 0 && ::lstat(path.c_str(), &link) == 0 && link.st_uid != me && folderOwner != me)
    return Failure(EPERM);
  return {};
}

SaveResult ReplaceFileContent(const std::string& path, std::string_view bytes, const SaveOptions& options) {
  SplitPath target = Split(path);
  if (target.name.empty() || target.name == "." || target.name == "..") return Failure(EISDIR);
  RemoveStalePartFiles(target.folder, target.name);

  const std::optional<mode_t> mode = WantedMode(path, options);
  std::string tempPath;
  // Made no more open than wanted, then given exactly the wanted bits before
  // any byte goes in.
  int fd = CreateTemporary(target, mode.value_or(0666), &tempPath);
  if (fd < 0) return Failure(errno);
  // A file system without Unix modes (a FAT memory stick) refuses the change:
  // the file then has the mode that file system gives every file.
  if (mode) (void)::fchmod(fd, *mode);

  int failure = 0;
  if (!WriteAll(fd, bytes)) failure = errno;
  if (failure == 0 && ::fsync(fd) != 0 && !SyncUnsupported(errno)) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(tempPath.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(tempPath.c_str());
    return Failure(failure);
  }
  SyncFolder(target.folder);
  return {};
}

}  // namespace jdsales
