// One run of queries at a time per data folder: a scheduled watch run, a run
// of the command-line tool and the window's batch hold an exclusive lock on
// the data folder's lock file while they query, so two runs never send the
// same requests twice. The lock is flock(2) on a file of its own, never on
// the history file (whose POSIX locks SQLite owns), and goes with the process
// however it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

namespace jdsales::watch {

class RunLock {
 public:
  enum class State {
    kHeld,     // this process holds the lock until the object goes
    kBusy,     // another run held it for the whole wait
    kStopped,  // the interrupt was set while waiting
    kFailed,   // the lock file cannot be opened or made (see systemError)
  };

  // Tries once, without waiting.
  static RunLock TryTake(const std::string& lockPath);
  // Waits up to `wait` for another run to end, checking `interrupt` (may be
  // null) a few times a second.
  static RunLock Take(const std::string& lockPath, std::chrono::milliseconds wait, const std::atomic<int>* interrupt);

  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) noexcept;
  ~RunLock();

  // Names what holds the lock ("watch", ...) in the lock file, for a run
  // that finds the lock busy to read. Taking the lock clears the name.
  void Describe(std::string_view holder);
  // The name the lock's holder gave itself; empty when none (or no holder).
  static std::string HolderOf(const std::string& lockPath);

  // With kHeld: the name the previous holder gave itself, left in the file
  // when it let go (or was killed).
  const std::string& previousHolder() const { return previousHolder_; }

  State state() const { return state_; }
  bool held() const { return state_ == State::kHeld; }
  int systemError() const { return systemError_; }  // errno with kFailed

 private:
  RunLock(State state, int fd, int systemError) : state_(state), fd_(fd), systemError_(systemError) {}
  State state_ = State::kFailed;
  int fd_ = -1;
  int systemError_ = 0;
  std::string previousHolder_;
};

}  // namespace jdsales::watch
