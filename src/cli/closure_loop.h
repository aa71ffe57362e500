// The command-line tool's main loop: the request engine hands finished
// requests over from its network thread as closures, and the main thread
// runs them here, one at a time, while it waits for the run to end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace jdsales::cli {

class ClosureLoop {
 public:
  using Closure = std::function<void()>;

  // Queues `closure` for the thread in RunUntil. Safe from any thread.
  void Post(Closure closure);
  // Post as a function object, for the request engine; it refers to this
  // loop, which must outlive every caller of it.
  std::function<void(Closure)> Poster() {
    return [this](Closure closure) { Post(std::move(closure)); };
  }

  enum class Ended { kDone, kStopped };
  // Runs posted closures on the calling thread until `done()` holds, or
  // until `*stop` (when given) is non-zero. A signal handler may set `stop`
  // but cannot wake a condition variable, so it is looked at every `tick`.
  Ended RunUntil(const std::function<bool()>& done, const std::atomic<int>* stop,
                 std::chrono::milliseconds tick = std::chrono::milliseconds(50));

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Closure> queue_;
};

}  // namespace jdsales::cli
