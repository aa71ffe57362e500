// One run at a time: the lock taken by another process, and given back
// however that process ends.
#include "watch/run_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace jdsales::watch {
namespace {

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/jdsales-runlock-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    path_ = folder_ + "/run.lock";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A second process that takes the lock, says so, and then waits for the
  // end of `release` (or is killed).
  pid_t StartHolder(int* release) {
    int ready[2], hold[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(hold), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      RunLock lock = RunLock::TryTake(path_);
      const char held = lock.held() ? 'y' : 'n';
      if (::write(ready[1], &held, 1) != 1) ::_exit(2);
      char ignored;
      while (::read(hold[0], &ignored, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char held = 0;
    EXPECT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    ::close(ready[0]);
    *release = hold[1];
    return pid;
  }

  std::string folder_;
  std::string path_;
};

enum class HolderEnd { kStillRunning, kExits, kKilled };

TEST_F(RunLockTest, AnotherProcessHoldsItUntilItEnds) {
  const struct {
    HolderEnd end;
    RunLock::State expected;
  } cases[] = {
      {HolderEnd::kStillRunning, RunLock::State::kBusy},
      {HolderEnd::kExits, RunLock::State::kHeld},
      {HolderEnd::kKilled, RunLock::State::kHeld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    int release = -1;
    const pid_t holder = StartHolder(&release);
    if (c.end == HolderEnd::kExits) ::close(release);
    if (c.end == HolderEnd::kKilled) ::kill(holder, SIGKILL);
    if (c.end != HolderEnd::kStillRunning) ::waitpid(holder, nullptr, 0);

    {
      const RunLock lock = RunLock::TryTake(path_);
      EXPECT_EQ(lock.state(), c.expected);
    }

    if (c.end == HolderEnd::kStillRunning) {
      ::close(release);
      ::waitpid(holder, nullptr, 0);
    } else if (c.end == HolderEnd::kKilled) {
      ::close(release);
    }
  }
}

// A run that waits gets the lock once the other run ends within its wait.
TEST_F(RunLockTest, WaitingRunTakesItWhenTheHolderEnds) {
  int release = -1;
  const pid_t holder = StartHolder(&release);
  ::close(release);  // the holder ends while this run waits
  const RunLock lock = RunLock::Take(path_, std::chrono::seconds(30), nullptr);
  EXPECT_EQ(lock.state(), RunLock::State::kHeld);
  ::waitpid(holder, nullptr, 0);
}

TEST_F(RunLockTest, InterruptEndsTheWait) {
  int release = -1;
  const pid_t holder = StartHolder(&release);
  const std::atomic<int> interrupt{1};
  const RunLock lock = RunLock::Take(path_, std::chrono::seconds(30), &interrupt);
  EXPECT_EQ(lock.state(), RunLock::State::kStopped);
  ::close(release);
  ::waitpid(holder, nullptr, 0);
}

TEST_F(RunLockTest, UnusableLockFileIsAFailure) {
  std::filesystem::create_symlink(folder_ + "/elsewhere", path_);
  const RunLock lock = RunLock::TryTake(path_);
  EXPECT_EQ(lock.state(), RunLock::State::kFailed);
  EXPECT_NE(lock.systemError(), 0);
}

}  // namespace
}  // namespace jdsales::watch
