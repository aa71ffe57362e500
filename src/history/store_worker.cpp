#include "history/store_worker.h"

namespace jdsales::history {

StoreWorker::StoreWorker(std::string path, Post post, StoreOptions options)
    : store_(path, options), pages_(path, options.busyTimeoutMs), post_(std::move(post)), worker_([this] { Work(); }) {}

StoreWorker::~StoreWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void StoreWorker::Queue(Kind kind, Task task) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{kind, std::move(task)});
  }
  wake_.notify_one();
}

void StoreWorker::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) std::erase_if(jobs_, [](const Job& j) { return j.kind == Kind::kRead; });
      if (jobs_.empty()) return;  // stopping, and every write queued is done
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::function<void()> reply;
    try {
      reply = job.task(store_, pages_);
    } catch (...) {
      // Jobs return their failures as values; one that ran out of memory
      // building its reply has nothing to hand back.
      continue;
    }
    LifeToken::Witness alive = life_.Watch();
    post_([alive, reply = std::move(reply)] {
      if (alive.OwnerAlive()) reply();
    });
  }
}

}  // namespace jdsales::history
