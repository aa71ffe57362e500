// The closure loop: posted closures and timers on one thread.
#include "platform/closure_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace jdsales {
namespace {

using namespace std::chrono_literals;

TEST(ClosureLoopTest, DueTimersGoFirstThenClosuresThenLaterTimersAndCancelledOnesNever) {
  ClosureLoop loop;
  std::string ran;
  loop.After(40ms, [&] { ran += "late "; });
  const ClosureLoop::TimerId dropped = loop.After(20ms, [&] { ran += "dropped "; });
  loop.Post([&] { ran += "posted "; });
  loop.After(0ms, [&] { ran += "due "; });
  loop.Cancel(dropped);
  // A timer set by a closure runs on the same loop.
  loop.Post([&] { loop.After(60ms, [&] { ran += "chained"; }); });
  EXPECT_EQ(loop.RunUntil([&] { return ran.ends_with("chained"); }, nullptr), ClosureLoop::Ended::kDone);
  EXPECT_EQ(ran, "due posted late chained");
}

TEST(ClosureLoopTest, ATimerSetFromAnotherThreadRunsOnTheLoopsThread) {
  ClosureLoop loop;
  std::thread::id ranOn;
  std::thread setter([&] { loop.After(10ms, [&] { ranOn = std::this_thread::get_id(); }); });
  // The tick is long: the new timer itself wakes the loop.
  loop.RunUntil([&] { return ranOn != std::thread::id(); }, nullptr, 60'000ms);
  setter.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(ClosureLoopTest, AStopFlagEndsTheRunWithTimersLeft) {
  ClosureLoop loop;
  bool ran = false;
  loop.After(60'000ms, [&] { ran = true; });
  const std::atomic<int> stop{2};
  EXPECT_EQ(loop.RunUntil([] { return false; }, &stop), ClosureLoop::Ended::kStopped);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace jdsales
