// Saves records into a history file on a thread of its own (a StoreWorker),
// so a slow disk or a lock held by the command-line tool never stalls the
// window. Each save's outcome is handed back through the owner's post
// function (to its main loop) and is dropped there if the writer is gone
// by then.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "history/store_worker.h"

namespace jdsales::history {

class HistoryWriterThread {
 public:
  using Post = StoreWorker::Post;
  // The save's outcome and, when the file was found damaged and replaced on
  // the way, what became of it.
  using Done = std::function<void(Error error, std::optional<DamageNotice> damage)>;

  HistoryWriterThread(std::string path, Post post, StoreOptions options = {});
  // Saves what is still queued (nothing is lost because the window closed),
  // then stops; no Done runs after this.
  ~HistoryWriterThread();
  HistoryWriterThread(const HistoryWriterThread&) = delete;
  HistoryWriterThread& operator=(const HistoryWriterThread&) = delete;

  // Queues the records for one transaction. `done` may be empty.
  void Write(std::vector<QueryRecord> records, Done done);

 private:
  StoreWorker worker_;
};

}  // namespace jdsales::history
