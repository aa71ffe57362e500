// The owner's main loop, for tests without GLib: closures posted from any
// thread run on the test's thread while it waits in RunUntil.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace jdsales::test {

class ClosureQueue {
 public:
  using Closure = std::function<void()>;

  std::function<void(Closure)> Poster() {
    return [this](Closure closure) {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(closure));
      ready_.notify_one();
    };
  }

  // Runs posted closures until `done` holds or `timeout` passes; returns
  // whether `done` holds.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      Closure next;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ready_.wait_until(lock, end, [this] { return !queue_.empty(); })) return done();
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
    }
    return true;
  }

  // Runs whatever arrives during `duration`.
  void RunFor(std::chrono::milliseconds duration) {
    RunUntil([] { return false; }, duration);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Closure> queue_;
};

}  // namespace jdsales::test
