#include "cli/interrupt_signals.h"

namespace jdsales::cli {
namespace {

// A signal handler can reach nothing but a global, and may only store to
// a lock-free atomic.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signal) {
  int none = 0;
  receivedSignal.compare_exchange_strong(none, signal);
}

void Install(int signal, void (*handler)(int), int flags, struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, previous);
}

// The first signal asks the run to wind down; a second one, from a user who
// will not wait for that, ends the program at once. Saved files are replaced
// atomically and each history save is one transaction, so nothing is left
// half-written either way.
constexpr int kOnceFlags = SA_RESETHAND | SA_RESTART;

}  // namespace

InterruptSignals::InterruptSignals() {
  receivedSignal.store(0);
  Install(SIGINT, OnSignal, kOnceFlags, &previousInt_);
  Install(SIGTERM, OnSignal, kOnceFlags, &previousTerm_);
  Install(SIGHUP, OnSignal, kOnceFlags, &previousHup_);
  Install(SIGPIPE, SIG_IGN, 0, &previousPipe_);
}

InterruptSignals::~InterruptSignals() {
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
  sigaction(SIGHUP, &previousHup_, nullptr);
  sigaction(SIGPIPE, &previousPipe_, nullptr);
}

const std::atomic<int>& InterruptSignals::flag() const { return receivedSignal; }

std::string StoppedBy(int signal) {
  switch (signal) {
    case SIGINT:
      return "interrupted";
    case SIGTERM:
      return "stopped by SIGTERM";
    case SIGHUP:
      return "stopped by SIGHUP";
  }
  return "stopped by signal " + std::to_string(signal);
}

}  // namespace jdsales::cli
