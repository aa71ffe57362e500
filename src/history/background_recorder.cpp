/*
 * Saves query records on one worker thread, so callers of Record don't wait for the store. Jobs
 * pass through a queue guarded by the mutex and are saved in the order queued. The outcome is
 * handed to the post function, which is given the caller's callback to run. Destruction waits
 * until the queue is empty.
 */
#include "history/background_recorder.h"

#include <utility>

namespace jdsales::history {

BackgroundRecorder::BackgroundRecorder(std::string path, Post post, StoreOptions options)
    : store_(std::move(path), options), post_(std::move(post)), worker_([this] { Work(); }) {}

BackgroundRecorder::~BackgroundRecorder() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the worker can't miss it between testing its condition and going to
    // sleep.
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void BackgroundRecorder::Record(std::vector<QueryRecord> records, Done done) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{std::move(records), std::move(done)});
  }
  wake_.notify_one();
}

void BackgroundRecorder::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and everything queued is saved
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with the lock released, so Record can queue more during a save.
    Error error = store_.RecordBatch(job.records);
    std::optional<DamageNotice> damage = store_.TakeDamage();
    if (!job.done) continue;
    // A posted callback may run after the recorder is gone; the expired pointer then keeps done
    // from being called.
    std::weak_ptr<int> alive = alive_;
    post_([alive, done = std::move(job.done), error = std::move(error), damage = std::move(damage)]() mutable {
      if (alive.lock()) done(std::move(error), std::move(damage));
    });
  }
}

}  // namespace jdsales::history
