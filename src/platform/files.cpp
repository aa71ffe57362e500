#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/bounded_file.h"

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

// The six characters mkstemp puts in place of "XXXXXX".
bool IsTemporarySuffix(std::string_view suffix) {
  if (suffix.size() != 7 || suffix[0] != '.') return false;
  for (char c : suffix.substr(1)) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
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

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  std::string tempName = path + ".XXXXXX";
  std::vector<char> buffer(tempName.begin(), tempName.end());
  buffer.push_back('\0');
  // mkstemp makes the file with mode 0600 and O_EXCL, so nobody else can have
  // opened it before the secret goes in.
  int fd = ::mkstemp(buffer.data());
  if (fd < 0) return false;
  std::string tempPath(buffer.data());
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tempPath.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tempPath.c_str());
    return false;
  }
  // Make the rename itself durable.
  std::string folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

void RemoveStaleTemporaries(const std::string& folder, std::initializer_list<std::string_view> names) {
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

std::string PreparePrivateFolder(const std::string& path) {
  if (path.empty()) return "no folder name";
  std::string bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  // The parents may be links (a home folder on another disk is common); the
  // folder itself must not be, or its files could land where another user
  // points them.
  const std::size_t slash = bare.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakePrivateFolder(bare.substr(0, slash)))
    return "cannot make the folders above " + path + ": " + std::strerror(errno);
  if (::mkdir(bare.c_str(), S_IRWXU) != 0 && errno != EEXIST)
    return "cannot make " + path + ": " + std::strerror(errno);
  FileDescriptor fd(::open(bare.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // With O_DIRECTORY a link in the folder's place gives ENOTDIR or ELOOP.
    const int error = errno;
    struct stat link {};
    if (error == ELOOP || (::lstat(bare.c_str(), &link) == 0 && S_ISLNK(link.st_mode)))
      return path + " is a symbolic link, not a folder";
    if (error == ENOTDIR) return path + " is not a folder";
    return "cannot open " + path + ": " + std::strerror(error);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return "cannot read " + path + ": " + std::strerror(errno);
  if (st.st_uid != ::geteuid()) return path + " belongs to another user";
  if ((st.st_mode & 07777) != S_IRWXU && ::fchmod(fd.get(), S_IRWXU) != 0)
    return "cannot make " + path + " private: " + std::strerror(errno);
  return {};
}

}  // namespace jdsales
