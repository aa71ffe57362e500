#include "watch/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace jdsales::watch {
namespace {

constexpr std::chrono::milliseconds kPollInterval{200};

// The lock file stays: removing it would let a run lock a new file while
// another still holds the old one.
int OpenLockFile(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

bool TryLock(int fd, int* error) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    *error = errno;
    return false;
  }
}

constexpr std::size_t kMaxNameBytes = 64;

std::string NameIn(int fd) {
  char name[kMaxNameBytes];
  const ssize_t n = ::pread(fd, name, sizeof name, 0);
  return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

RunLock RunLock::TryTake(const std::string& lockPath) { return Take(lockPath, std::chrono::milliseconds(0), nullptr); }

RunLock RunLock::Take(const std::string& lockPath, std::chrono::milliseconds wait, const std::atomic<int>* interrupt) {
  const int fd = OpenLockFile(lockPath);
  if (fd < 0) return RunLock(State::kFailed, -1, errno);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int error = 0;
    if (TryLock(fd, &error)) {
      RunLock held(State::kHeld, fd, 0);
      held.previousHolder_ = NameIn(fd);
      // The name a holder before this one left (a killed one, too) goes.
      (void)!::ftruncate(fd, 0);
      return held;
    }
    if (error != EWOULDBLOCK) {
      ::close(fd);
      return RunLock(State::kFailed, -1, error);
    }
    if (interrupt && interrupt->load() != 0) {
      ::close(fd);
      return RunLock(State::kStopped, -1, 0);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      ::close(fd);
      return RunLock(State::kBusy, -1, 0);
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
  }
}

void RunLock::Describe(std::string_view holder) {
  if (fd_ < 0 || holder.size() > kMaxNameBytes) return;
  // Best effort: a run that cannot read the name waits as for any holder.
  if (::pwrite(fd_, holder.data(), holder.size(), 0) < 0) return;
}

std::string RunLock::HolderOf(const std::string& lockPath) {
  const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  std::string name = NameIn(fd);
  ::close(fd);
  return name;
}

RunLock::RunLock(RunLock&& other) noexcept
    : state_(other.state_), fd_(std::exchange(other.fd_, -1)), systemError_(other.systemError_) {
  other.state_ = State::kFailed;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    state_ = std::exchange(other.state_, State::kFailed);
    fd_ = std::exchange(other.fd_, -1);
    systemError_ = other.systemError_;
  }
  return *this;
}

// Closing the only descriptor releases the lock.
RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace jdsales::watch
