/*
 * Turns finished queries into history records, passes them to the writer thread, and answers each
 * save with a note before telling the window that there are new figures.
 */
#include "app/history_file_recorder.h"

#include <utility>

#include "app/history_words.h"
#include "app/main_loop_post.h"
#include "query/kept_results.h"

namespace jdsales {

HistoryFileRecorder::HistoryFileRecorder(std::string path, std::function<void()> saved, history::StoreOptions options)
    : onSaved_(std::move(saved)) {
  if (!path.empty()) writer_ = std::make_unique<history::HistoryWriterThread>(std::move(path), PostToMainLoop, options);
}

void HistoryFileRecorder::Record(std::vector<FinishedQuery> queries, Saved saved) {
  if (!writer_) {
    // Posted rather than called here, so this answer also goes through the main loop.
    PostToMainLoop([saved = std::move(saved)] { saved(Utf8ToGbk("（历史未保存：没有可用的数据文件夹）")); });
    return;
  }
  std::vector<history::QueryRecord> records;
  records.reserve(queries.size());
  for (const FinishedQuery& query : queries) records.push_back(HistoryRecordOf(query));
  writer_->Write(std::move(records),
                 [this, saved = std::move(saved)](history::Error error, std::optional<history::DamageNotice> damage) {
                   // kInvalidInput counts as a save here, just like no error, so onSaved_ runs for
                   // both; other codes give only the note.
                   const bool anySaved = !error || error.code == history::ErrorCode::kInvalidInput;
                   saved(HistoryNote(error, damage));
                   if (anySaved && onSaved_) onSaved_();
                 });
}

}  // namespace jdsales
