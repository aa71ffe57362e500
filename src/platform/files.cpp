#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "platform/bounded_file.h"
#include "platform/part_files.h"

namespace jdsales {

Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr int kNameAttempts = 16;

// The six characters mkstemp put in place of "XXXXXX" in the temporaries'
// names of earlier versions.
bool IsTemporarySuffix(std::string_view suffix) {
  if (suffix.size() != 7 || suffix[0] != '.') return false;
  for (char c : suffix.substr(1)) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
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
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Opens a new, not yet existing part file beside the target, locked for as
// long as it is open so that no other write takes it for a leftover.
int CreatePartFile(const SplitPath& target, mode_t mode, std::string* tempPath) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *tempPath = target.folder + PartFileName(target.name, random());
    const int fd = ::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The permission bits the new file gets, when they are to be set rather
// than left to open() and the process's umask.
std::optional<mode_t> WantedMode(const std::string& path, const ReplaceMode& mode) {
  if (mode.exact) return *mode.exact;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) return old.st_mode & 0777;
  if (mode.newFileUmask) return 0666 & ~*mode.newFileUmask;
  return std::nullopt;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

SavedFile ReadSavedFile(const std::string& path, std::size_t maxBytes) {
  SavedFile result;
  BoundedFile file(path, maxBytes, BoundedFile::Links::kRefuse);
  Bytes bytes;
  result.status = file.Read([&bytes](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  if (result.status == SavedFileStatus::kRead) result.bytes = std::move(bytes);
  return result;
}

int ReplaceFileContent(const std::string& path, std::string_view bytes, const ReplaceMode& mode) {
  const SplitPath target = Split(path);
  if (target.name.empty() || target.name == "." || target.name == "..") return EISDIR;
  RemoveStalePartFiles(target.folder, target.name);

  const std::optional<mode_t> bits = WantedMode(path, mode);
  std::string tempPath;
  // Made no more open than wanted, then given exactly the wanted bits before
  // any byte goes in.
  const int fd = CreatePartFile(target, bits.value_or(0666), &tempPath);
  if (fd < 0) return errno;
  // A file system without Unix modes (a FAT memory stick) refuses the change:
  // the file then has the mode that file system gives every file.
  if (bits) (void)::fchmod(fd, *bits);

  int failure = 0;
  if (!WriteAll(fd, bytes)) failure = errno;
  if (failure == 0 && ::fsync(fd) != 0 && !SyncUnsupported(errno)) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(tempPath.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(tempPath.c_str());
    return failure;
  }
  SyncFolder(target.folder);
  return 0;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  ReplaceMode ownerOnly;
  ownerOnly.exact = S_IRUSR | S_IWUSR;
  return ReplaceFileContent(path, bytes, ownerOnly) == 0;
}

void RemoveStaleTemporaries(const std::string& folder, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) RemoveStalePartFiles(folder, name, 0);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    for (std::string_view name : names) {
      if (entryName.size() == name.size() + 7 && entryName.substr(0, name.size()) == name &&
          IsTemporarySuffix(entryName.substr(name.size()))) {
        stale.emplace_back(entryName);
      }
    }
  }
  const int dirFd = ::dirfd(dir);
  const uid_t me = ::geteuid();
  for (const std::string& name : stale) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == me)
      ::unlinkat(dirFd, name.c_str(), 0);
  }
  ::closedir(dir);
}

bool MakePrivateFolder(const std::string& path) {
  if (path.empty()) return false;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    std::string prefix = path.substr(0, pos);
    if (prefix.empty()) continue;
    if (::mkdir(prefix.c_str(), S_IRWXU) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FolderCheck PreparePrivateFolder(const std::string& path) {
  const auto failed = [](FolderProblem problem, int systemError = 0) { return FolderCheck{problem, systemError}; };
  if (path.empty()) return failed(FolderProblem::kNoPath);
  std::string bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  // The parents may be links (a home folder on another disk is common); the
  // folder itself must not be, or its files could land where another user
  // points them.
  const std::size_t slash = bare.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakePrivateFolder(bare.substr(0, slash)))
    return failed(FolderProblem::kCannotMakeParents, errno);
  if (::mkdir(bare.c_str(), S_IRWXU) != 0 && errno != EEXIST) return failed(FolderProblem::kCannotMake, errno);
  FileDescriptor fd(::open(bare.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // With O_DIRECTORY a link in the folder's place gives ENOTDIR or ELOOP.
    const int error = errno;
    struct stat link {};
    if (error == ELOOP || (::lstat(bare.c_str(), &link) == 0 && S_ISLNK(link.st_mode)))
      return failed(FolderProblem::kSymbolicLink);
    if (error == ENOTDIR) return failed(FolderProblem::kNotAFolder);
    return failed(FolderProblem::kCannotOpen, error);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(FolderProblem::kCannotOpen, errno);
  if (st.st_uid != ::geteuid()) return failed(FolderProblem::kOtherUser);
  if ((st.st_mode & 07777) != S_IRWXU && ::fchmod(fd.get(), S_IRWXU) != 0)
    return failed(FolderProblem::kCannotMakePrivate, errno);
  return {};
}

}  // namespace jdsales
