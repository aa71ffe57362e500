// Saves records into a history file on a thread of its own, so a slow disk or
// a lock held by the command-line tool never stalls the window. Each save's
// outcome is handed back through the owner's post function (to its main
// loop) and is dropped there if the recorder is gone by then.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/history_store.h"

namespace jdsales::history {

class BackgroundRecorder {
 public:
  // Runs a closure later on the owner's thread.
  using Post = std::function<void(std::function<void()>)>;
  // The save's outcome and, when the file was found damaged and replaced on
  // the way, what became of it.
  using Done = std::function<void(Error error, std::optional<DamageNotice> damage)>;

  BackgroundRecorder(std::string path, Post post, StoreOptions options = {});
  // Saves what is still queued (nothing is lost because the window closed),
  // then stops; no Done runs after this.
  ~BackgroundRecorder();
  BackgroundRecorder(const BackgroundRecorder&) = delete;
  BackgroundRecorder& operator=(const BackgroundRecorder&) = delete;

  // Queues the records for one transaction. `done` may be empty.
  void Record(std::vector<QueryRecord> records, Done done);

 private:
  struct Job {
    std::vector<QueryRecord> records;
    Done done;
  };
  void Work();

  HistoryStore store_;
  Post post_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;  // last: started once everything it reads exists
};

}  // namespace jdsales::history
