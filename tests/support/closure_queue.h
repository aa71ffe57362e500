// The owner's main loop, for tests without GLib: the program's ClosureLoop,
// with a time limit on each wait so that a fault fails the test rather than
// hanging it.
#pragma once

#include <chrono>
#include <functional>

#include "platform/closure_loop.h"

namespace jdsales::test {

class ClosureQueue {
 public:
  using Closure = ClosureLoop::Closure;

  std::function<void(Closure)> Poster() { return loop_.Poster(); }

  // Runs posted closures until `done` holds or `timeout` passes; returns
  // whether `done` holds.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    bool late = false;
    const ClosureLoop::TimerId timer = loop_.After(timeout, [&late] { late = true; });
    loop_.RunUntil([&] { return late || done(); }, nullptr);
    loop_.Cancel(timer);
    return done();
  }

  // Runs whatever arrives during `duration`.
  void RunFor(std::chrono::milliseconds duration) {
    RunUntil([] { return false; }, duration);
  }

 private:
  ClosureLoop loop_;
};

}  // namespace jdsales::test
