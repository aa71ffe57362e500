#include "platform/closure_loop.h"

#include <algorithm>

namespace jdsales {

void ClosureLoop::Post(Closure closure) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(closure));
  }
  ready_.notify_one();
}

ClosureLoop::TimerId ClosureLoop::After(std::chrono::milliseconds delay, Closure closure) {
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = nextTimerId_++;
    timers_.emplace(id, Timer{Clock::now() + std::max(delay, std::chrono::milliseconds(0)), std::move(closure)});
  }
  // The loop may be asleep until a later time than this one's.
  ready_.notify_one();
  return id;
}

void ClosureLoop::Cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  timers_.erase(id);
}

ClosureLoop::Closure ClosureLoop::Next(std::chrono::milliseconds tick) {
  std::unique_lock lock(mutex_);
  auto earliest = [this] {
    return std::min_element(timers_.begin(), timers_.end(),
                            [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
  };
  auto timer = earliest();
  Clock::time_point wake = Clock::now() + tick;
  if (timer != timers_.end() && timer->second.due < wake) wake = timer->second.due;
  // Wakes for a posted closure, a new timer, or the time of the earliest.
  const TimerId timersBefore = nextTimerId_;
  ready_.wait_until(lock, wake, [&] { return !queue_.empty() || nextTimerId_ != timersBefore; });
  timer = earliest();
  if (timer != timers_.end() && timer->second.due <= Clock::now()) {
    Closure due = std::move(timer->second.closure);
    timers_.erase(timer);
    return due;
  }
  if (queue_.empty()) return {};
  Closure next = std::move(queue_.front());
  queue_.pop_front();
  return next;
}

ClosureLoop::Ended ClosureLoop::RunUntil(const std::function<bool()>& done, const std::atomic<int>* stop,
                                         std::chrono::milliseconds tick) {
  for (;;) {
    if (done()) return Ended::kDone;
    if (stop && stop->load() != 0) return Ended::kStopped;
    // Run outside the lock: a closure may start requests whose results are
    // posted back at once, or set timers.
    if (Closure next = Next(tick)) next();
  }
}

}  // namespace jdsales
