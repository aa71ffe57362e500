// The window program's QueryRecorder: each finished query goes into
// history.sqlite in the data folder, written on a HistoryWriterThread; what
// went wrong comes back as a note for the query window's status line.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "history/history_writer_thread.h"
#include "query/query_recorder.h"

namespace jdsales {

class HistoryFileRecorder : public QueryRecorder {
 public:
  // `path` empty: there is no data folder, and every save says the history
  // was not kept. `saved` runs on the main loop after each save that worked
  // (the history window shows the new figures).
  HistoryFileRecorder(std::string path, std::function<void()> saved, history::StoreOptions options = {});

  void Record(std::vector<FinishedQuery> queries, Saved saved) override;

 private:
  std::function<void()> onSaved_;
  std::unique_ptr<history::HistoryWriterThread> writer_;
};

}  // namespace jdsales
