#include "child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace jdsales::test {

ChildResult RunChild(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  ChildResult result;
  int out[2];
  if (::pipe(out) != 0) return result;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  int status = 0;
  bool exited = false;
  bool open = true;
  // The browser's helper processes inherit standard output and may outlive
  // the child briefly, so the end is the child's exit, not end of file.
  while (!exited) {
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    if (open) {
      pollfd fd{out[0], POLLIN, 0};
      if (::poll(&fd, 1, 100) > 0) {
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0)
          result.output.append(buffer, static_cast<size_t>(n));
        else
          open = false;
      }
    } else {
      ::usleep(100000);
    }
    exited = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  if (exited) {
    // What the child wrote just before it exited.
    pollfd fd{out[0], POLLIN, 0};
    while (open && ::poll(&fd, 1, 0) > 0) {
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      result.output.append(buffer, static_cast<size_t>(n));
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  }
  ::close(out[0]);
  return result;
}

}  // namespace jdsales::test
