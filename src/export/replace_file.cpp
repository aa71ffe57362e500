#include "export/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace jdsales {

namespace {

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

SaveResult Failure(int systemError) { return SaveResult{ErrorFor(systemError), systemError, {}}; }

// The target's folder, for the checks a new name and a rename need.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

bool NamesNoFile(const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return name.empty() || name == "." || name == "..";
}

}  // namespace

SaveResult CheckReplaceable(const std::string& path) {
  if (NamesNoFile(path)) return Failure(EISDIR);
  const std::string folder = FolderOf(path);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return Failure(errno);
  if (!S_ISDIR(info.st_mode)) return Failure(ENOTDIR);
  // A new name and a rename both need write and search permission on the folder.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return Failure(errno);
  const bool sticky = (info.st_mode & S_ISVTX) != 0;
  const uid_t folderOwner = info.st_uid;
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? SaveResult{} : Failure(errno);
  if (S_ISDIR(info.st_mode)) return Failure(EISDIR);
  if (!S_ISREG(info.st_mode)) return SaveResult{SaveError::kNotARegularFile, EEXIST, {}};
  // In a sticky folder (/tmp) only the file's or the folder's owner may
  // rename over it.
  const uid_t me = ::geteuid();
  struct stat link {};
  if (sticky && me != 0 && ::lstat(path.c_str(), &link) == 0 && link.st_uid != me && folderOwner != me)
    return Failure(EPERM);
  return {};
}

SaveResult SaveBytes(const std::string& path, std::string_view bytes, const SaveOptions& options) {
  ReplaceMode mode;
  mode.newFileUmask = options.newFileUmask;
  const int failure = ReplaceFileContent(path, bytes, mode);
  return failure == 0 ? SaveResult{} : Failure(failure);
}

}  // namespace jdsales
