// Waiting in a window test: runs the default main loop (timers, idle work,
// redraws) for a while or until a condition holds.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace jdsales::test {

// Runs whatever the main loop has to do for `ms` milliseconds.
inline void Settle(int ms = 300) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
}

// Runs the main loop until `done` holds; false after `limit`.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

}  // namespace jdsales::test
