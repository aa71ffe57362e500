// A main loop without GLib, for jdsales-cli and for the tests: the request
// engine hands finished requests over from its network thread as closures,
// and the owner's thread runs them here, one at a time, while it waits for
// its work to end. Timers run on the same thread, between closures.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace jdsales {

class ClosureLoop {
 public:
  using Closure = std::function<void()>;
  using Clock = std::chrono::steady_clock;
  using TimerId = std::uint64_t;

  // Queues `closure` for the thread in RunUntil. Safe from any thread.
  void Post(Closure closure);
  // Post as a function object, for the request engine; it refers to this
  // loop, which must outlive every caller of it.
  std::function<void(Closure)> Poster() {
    return [this](Closure closure) { Post(std::move(closure)); };
  }

  // Runs `closure` once on the thread in RunUntil when `delay` has passed;
  // a due timer goes before the posted closures waiting. Safe from any
  // thread. A timer that has not run when the loop is destroyed never runs.
  TimerId After(std::chrono::milliseconds delay, Closure closure);
  // Drops a timer that has not run; an id that ran or is unknown is ignored.
  void Cancel(TimerId id);

  enum class Ended { kDone, kStopped };
  // Runs posted closures and due timers on the calling thread until
  // `done()` holds, or until `*stop` (when given) is non-zero. A signal
  // handler may set `stop` but cannot wake a condition variable, so it is
  // looked at every `tick`.
  Ended RunUntil(const std::function<bool()>& done, const std::atomic<int>* stop,
                 std::chrono::milliseconds tick = std::chrono::milliseconds(50));

 private:
  struct Timer {
    Clock::time_point due;
    Closure closure;
  };
  // Takes the first due timer's closure, or the first posted one, waiting
  // up to `tick` for either. Empty when there was none.
  Closure Next(std::chrono::milliseconds tick);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Closure> queue_;
  std::map<TimerId, Timer> timers_;  // few at a time: searched whole
  TimerId nextTimerId_ = 1;          // also tells a waiting Next of a new timer
};

}  // namespace jdsales
