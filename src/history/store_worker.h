// Runs the history's work on a thread of its own, one job after another in
// the order given, so that a slow disk, a lock held by the other program or
// a damaged file being checked never holds the owner's loop. Each job gets
// the worker's store and its list reader; its result is handed back through
// the owner's post function (to its main loop) and dropped there if the
// worker is gone by then.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "history/history_store.h"
#include "history/product_pages.h"
#include "platform/life_token.h"

namespace jdsales::history {

class StoreWorker {
 public:
  // Runs a closure later on the owner's thread.
  using Post = std::function<void(std::function<void()>)>;
  // A write still queued when the worker closes is done (nothing the user
  // saved is lost because a window closed); a read is dropped.
  enum class Kind { kWrite, kRead };

  StoreWorker(std::string path, Post post, StoreOptions options = {});
  // Finishes the queued writes, then stops; no reply runs after this.
  ~StoreWorker();
  StoreWorker(const StoreWorker&) = delete;
  StoreWorker& operator=(const StoreWorker&) = delete;

  // Queues `job(store, pages)` and then `reply(result)` on the owner's loop.
  template <typename Job, typename Reply>
  void Run(Kind kind, Job job, Reply reply) {
    Queue(kind,
          [job = std::move(job), reply = std::move(reply)](HistoryStore& store,
                                                           ProductPages& pages) mutable -> std::function<void()> {
            auto result = job(store, pages);
            return [reply = std::move(reply), result = std::move(result)]() mutable { reply(std::move(result)); };
          });
  }

 private:
  using Task = std::function<std::function<void()>(HistoryStore&, ProductPages&)>;
  struct Job {
    Kind kind;
    Task task;
  };
  void Queue(Kind kind, Task task);
  void Work();

  HistoryStore store_;
  ProductPages pages_;
  Post post_;
  LifeToken life_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;  // last: started once everything it reads exists
};

}  // namespace jdsales::history
