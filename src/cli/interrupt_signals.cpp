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

void Install(int signal, struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // The first signal asks the run to wind down; a second one, from a user
  // who will not wait for that, ends the program at once. Saved files are
  // replaced atomically and the history commits in one transaction, so
  // nothing is left half-written either way.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(signal, &action, previous);
}

}  // namespace

InterruptSignals::InterruptSignals() {
  receivedSignal.store(0);
  Install(SIGINT, &previousInt_);
  Install(SIGTERM, &previousTerm_);
}

InterruptSignals::~InterruptSignals() {
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
}

const std::atomic<int>& InterruptSignals::flag() const { return receivedSignal; }

}  // namespace jdsales::cli
