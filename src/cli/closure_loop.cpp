#include "cli/closure_loop.h"

namespace jdsales::cli {

void ClosureLoop::Post(Closure closure) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(closure));
  }
  ready_.notify_one();
}

ClosureLoop::Ended ClosureLoop::RunUntil(const std::function<bool()>& done, const std::atomic<int>* stop,
                                         std::chrono::milliseconds tick) {
  for (;;) {
    if (done()) return Ended::kDone;
    if (stop && stop->load() != 0) return Ended::kStopped;
    Closure next;
    {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_for(lock, tick, [this] { return !queue_.empty(); })) continue;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run outside the lock: a closure may start requests whose results are
    // posted back at once.
    next();
  }
}

}  // namespace jdsales::cli
