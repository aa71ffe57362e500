// Ctrl+C (SIGINT), SIGTERM and SIGHUP during a run, turned into a flag the
// run's loop looks at, so that what came back is still printed, recorded
// and exported. SIGPIPE is ignored meanwhile: a reader of the output that
// went away shows as a failed write, which the run handles the same way,
// instead of killing the program with what it had not yet recorded.
#pragma once

#include <atomic>
#include <csignal>
#include <string>

namespace jdsales::cli {

class InterruptSignals {
 public:
  // Installs the handlers and clears the flag; the destructor puts the
  // previous handlers back. One at a time in a process.
  InterruptSignals();
  ~InterruptSignals();
  InterruptSignals(const InterruptSignals&) = delete;
  InterruptSignals& operator=(const InterruptSignals&) = delete;

  // The number of the first signal received, 0 while none was.
  const std::atomic<int>& flag() const;

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  struct sigaction previousHup_ {};
  struct sigaction previousPipe_ {};
};

// The exit status of a run ended by `signal`, as shells report a command
// killed by it: 128 + its number (130 for Ctrl+C, 143 for SIGTERM, 129 for
// SIGHUP).
constexpr int ExitStatusForSignal(int signal) { return 128 + signal; }

// "interrupted" for Ctrl+C, "stopped by SIGTERM" and the like otherwise.
std::string StoppedBy(int signal);

}  // namespace jdsales::cli
