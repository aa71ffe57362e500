/*
 * Opens a file, judges it by its open descriptor, then hands out its bytes under the same cap. The
 * constructor leaves its verdict in status_, and Read returns that at once unless it is kRead. The
 * descriptor is held until destruction, so the file checked is the file read even if the path is
 * replaced. Read goes on from the descriptor's position, so the content can be had once.
 */
#include "platform/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace jdsales {

BoundedFile::BoundedFile(const std::string& path, std::size_t maxBytes, Links links) : maxBytes_(maxBytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (links == Links::kRefuse) flags |= O_NOFOLLOW;
  fd_ = ::open(path.c_str(), flags);
  if (fd_ < 0) {
    systemError_ = errno;
    if (errno == ENOENT) {
      // With O_NOFOLLOW a link at the end of the path fails with ELOOP; when links are followed,
      // the same errno is an ordinary open failure.
      status_ = SavedFileStatus::kMissing;
    } else if (errno == ELOOP && links == Links::kRefuse) {
      status_ = SavedFileStatus::kNotARegularFile;
    } else {
      status_ = SavedFileStatus::kUnreadable;
    }
    return;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    systemError_ = errno;
    status_ = SavedFileStatus::kUnreadable;
  } else if (!S_ISREG(st.st_mode)) {
    status_ = SavedFileStatus::kNotARegularFile;
  } else if (static_cast<unsigned long long>(st.st_size) > maxBytes_) {
    status_ = SavedFileStatus::kTooLarge;
  } else {
    status_ = SavedFileStatus::kRead;
  }
}

BoundedFile::~BoundedFile() {
  if (fd_ >= 0) ::close(fd_);
}

SavedFileStatus BoundedFile::Read(const std::function<bool(std::string_view piece)>& piece) {
  if (status_ != SavedFileStatus::kRead) return status_;
  char buffer[65536];
  // Never passes maxBytes_, so the subtraction below cannot wrap.
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n == 0) return SavedFileStatus::kRead;
    if (n < 0) {
      if (errno == EINTR) continue;
      systemError_ = errno;
      return SavedFileStatus::kUnreadable;
    }
    // The size can change while reading: a file that grew past the cap
    // since it was checked is refused all the same.
    if (static_cast<std::size_t>(n) > maxBytes_ - total) return SavedFileStatus::kTooLarge;
    total += static_cast<std::size_t>(n);
    if (!piece(std::string_view(buffer, static_cast<std::size_t>(n)))) return SavedFileStatus::kRead;
  }
}

}  // namespace jdsales
