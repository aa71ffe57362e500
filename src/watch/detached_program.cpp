#include "watch/detached_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace jdsales::watch {
namespace {

std::string FindInPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = ::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const auto colon = rest.find(':');
    std::string candidate(rest.substr(0, colon));
    if (candidate.empty()) candidate.push_back('.');
    candidate += '/';
    candidate += program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// The descriptor moved to 3 or above (closing the old one), so putting
// /dev/null on the standard streams cannot overwrite it when this process
// runs with one of them closed.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

// Closes every descriptor from 3 up except `keep`. Only system calls: this
// runs between fork and exec of a process that has other threads.
void CloseOtherDescriptors(int keep, int highest) {
  const auto closeRange = [highest](unsigned first, unsigned last) {
    if (first > last) return;
    if (::close_range(first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last && fd <= static_cast<unsigned>(highest); ++fd) ::close(static_cast<int>(fd));
  };
  closeRange(3, static_cast<unsigned>(keep) - 1);
  closeRange(static_cast<unsigned>(keep) + 1, UINT_MAX);
}

// The grandchild: standard streams on /dev/null, then the program. When exec
// fails, its errno goes up the pipe (which exec would otherwise close).
[[noreturn]] void ExecDetached(const char* path, int devNull, int errorPipe, int highest) {
  ::dup2(devNull, STDIN_FILENO);
  ::dup2(devNull, STDOUT_FILENO);
  ::dup2(devNull, STDERR_FILENO);
  CloseOtherDescriptors(errorPipe, highest);
  char* const argv[] = {const_cast<char*>(path), nullptr};
  ::execv(path, argv);
  const int error = errno;
  [[maybe_unused]] const auto written = ::write(errorPipe, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

bool StartDetached(const std::string& program, std::string* error) {
  const std::string path = FindInPath(program);
  if (path.empty()) {
    *error = "not found in PATH: " + program;
    return false;
  }
  // Everything the children need is made before forking.
  const int devNull = AboveStandardStreams(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devNull < 0) {
    *error = std::string("cannot open /dev/null: ") + std::strerror(errno);
    return false;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    ::close(devNull);
    return false;
  }
  pipeFds[0] = AboveStandardStreams(pipeFds[0]);
  pipeFds[1] = AboveStandardStreams(pipeFds[1]);
  if (pipeFds[0] < 0 || pipeFds[1] < 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    ::close(devNull);
    return false;
  }
  const long openMax = ::sysconf(_SC_OPEN_MAX);
  const int highest = openMax > 0 && openMax < INT_MAX ? static_cast<int>(openMax) : 65536;

  // The middle child makes a new session and leaves at once, so the program
  // is nobody's child here and no signal to our process group reaches it.
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::close(pipeFds[0]);
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) ExecDetached(path.c_str(), devNull, pipeFds[1], highest);
    if (program < 0) {
      const int forkError = errno;
      [[maybe_unused]] const auto written = ::write(pipeFds[1], &forkError, sizeof forkError);
    }
    ::_exit(0);
  }
  const int forkError = errno;
  ::close(pipeFds[1]);
  ::close(devNull);
  if (middle < 0) {
    ::close(pipeFds[0]);
    *error = std::string("cannot fork: ") + std::strerror(forkError);
    return false;
  }
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  // End of file without a word: the program's exec went through.
  int childError = 0;
  ssize_t got;
  do {
    got = ::read(pipeFds[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  if (got > 0) {
    *error = "cannot start " + path + ": " + std::strerror(childError);
    return false;
  }
  return true;
}

}  // namespace jdsales::watch
