/*
 * Starts a child with its output and error joined in one pipe, drains that pipe, then waits for
 * the child's end. One deadline, taken just after the start, covers both the reading and the
 * waiting, so the second gets only what the first left over. A child that misses it is killed and
 * reaped before RunProgram returns. Output gathered up to then stays in the result, even for a
 * timeout.
 */
#include "platform/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace jdsales {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the child's output until it closes it or the deadline passes; true
// when it closed it in time.
bool CollectOutput(int fd, Clock::time_point deadline, std::size_t maxBytes, std::string& output) {
  char buffer[4096];
  for (;;) {
    // Recomputed on each pass, so interrupted calls and a steady trickle of output cannot stretch
    // the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watched{fd, POLLIN, 0};
    const int ready = poll(&watched, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return false;
    if (ready < 0) return true;  // nothing more can be read
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    // Bytes past the bound are still read, or the child would block on a full pipe. With a bound
    // of 100 and 96 held, a read of 10 adds 4, and later reads add none.
    const std::size_t room = maxBytes - std::min(maxBytes, output.size());
    output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
}

// Waits for the child's end until the deadline; false when it is still running.
bool WaitUntil(pid_t pid, Clock::time_point deadline, int& status) {
  for (;;) {
    // WNOHANG keeps the wait bounded: the child is asked about every 2 ms until the deadline.
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return true;
    if (ended < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) return false;
    usleep(2000);
  }
}

void KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  // SIGKILL cannot be caught, so this wait needs no deadline; it keeps the child from staying a
  // zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, RunLimits limits) {
  ProgramRun run;
  if (argv.empty()) {
    run.failure = RunFailure::kNotStarted;
    return run;
  }
  int pipeEnds[2];
  // Close-on-exec keeps both pipe ends out of the child, except for the copies dup2 puts on its
  // output and error.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    run.failure = RunFailure::kNotStarted;
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  // The child starts with default signal handling whatever this process set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  // The pointers lead into `argv`'s own strings, which must stay unchanged until the spawn
  // returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's write end must go before reading, or the pipe would never report its end.
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    run.failure = RunFailure::kNotStarted;
    return run;
  }

  const Clock::time_point deadline = Clock::now() + limits.time;
  const bool closedInTime = CollectOutput(pipeEnds[0], deadline, limits.outputBytes, run.output);
  close(pipeEnds[0]);
  int status = 0;
  if (!closedInTime || !WaitUntil(pid, deadline, status)) {
    KillAndReap(pid);
    run.failure = RunFailure::kTimedOut;
  } else if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  } else {
    run.failure = RunFailure::kKilled;
  }
  return run;
}

}  // namespace jdsales
