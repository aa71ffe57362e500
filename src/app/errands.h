// Calls that wait for another program (systemctl, a work-chat bot) run on
// threads of their own, so the window never waits for them; each result is
// handed back to the main loop and dropped there once the owner is gone.
#pragma once

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/main_loop_post.h"
#include "platform/life_token.h"

namespace jdsales {

class Errands {
 public:
  Errands() = default;
  Errands(const Errands&) = delete;
  Errands& operator=(const Errands&) = delete;
  // Waits for the calls still out (each has its own time limit); their
  // replies do not run.
  ~Errands() {
    life_.End();
    for (std::thread& thread : threads_) thread.join();
  }

  // Runs `job()` on a thread and `reply(result)` on the main loop.
  template <typename Job, typename Reply>
  void Run(Job job, Reply reply) {
    ++pending_;
    auto shared = std::make_shared<Reply>(std::move(reply));
    LifeToken::Witness alive = life_.Watch();
    threads_.emplace_back([job = std::move(job), shared, alive, this]() mutable {
      auto result = std::make_shared<decltype(job())>(job());
      PostToMainLoop([shared, result, alive, this] {
        if (!alive.OwnerAlive()) return;
        --pending_;
        (*shared)(std::move(*result));
      });
    });
  }

  // Calls whose reply has not run yet.
  int pending() const { return pending_; }

 private:
  LifeToken life_;
  int pending_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace jdsales
