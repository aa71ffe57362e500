/*
 * Hands each batch to the worker as a write job whose first callback saves it and whose second
 * passes the outcome to the caller.
 */
#include "history/history_writer_thread.h"

#include <utility>

namespace jdsales::history {

namespace {

struct Saved {
  Error error;
  std::optional<DamageNotice> damage;
};

}  // namespace

HistoryWriterThread::HistoryWriterThread(std::string path, Post post, StoreOptions options)
    : worker_(std::move(path), std::move(post), options) {}

HistoryWriterThread::~HistoryWriterThread() = default;

void HistoryWriterThread::Write(std::vector<QueryRecord> records, Done done) {
  worker_.Run(
      StoreWorker::Kind::kWrite,
      [records = std::move(records)](HistoryStore& store, ProductPages&) {
        Saved saved;
        saved.error = store.RecordBatch(records);
        // Read after the save, failed or not, because RecordBatch itself opens the file and may
        // set a damaged one aside.
        saved.damage = store.TakeDamage();
        return saved;
      },
      [done = std::move(done)](Saved saved) {
        if (done) done(std::move(saved.error), std::move(saved.damage));
      });
}

}  // namespace jdsales::history
