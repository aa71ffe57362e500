#include "app/history_file_recorder.h"

#include <chrono>
#include <utility>

#include "app/history_words.h"
#include "app/main_loop_post.h"

namespace jdsales {

namespace {

history::QueryRecord RecordOf(const FinishedQuery& query) {
  history::QueryRecord record;
  record.sku = GbkToUtf8(query.sku);
  record.inputLine = GbkToUtf8(query.input);
  record.figure = query.figure;
  if (!query.figure) record.failure = GbkToUtf8(query.failure);
  record.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(query.at.time_since_epoch()).count();
  return record;
}

}  // namespace

HistoryFileRecorder::HistoryFileRecorder(std::string path, std::function<void()> saved, history::StoreOptions options)
    : onSaved_(std::move(saved)) {
  if (!path.empty()) writer_ = std::make_unique<history::HistoryWriterThread>(std::move(path), PostToMainLoop, options);
}

void HistoryFileRecorder::Record(std::vector<FinishedQuery> queries, Saved saved) {
  if (!writer_) {
    PostToMainLoop([saved = std::move(saved)] { saved(Utf8ToGbk("（历史未保存：没有可用的数据文件夹）")); });
    return;
  }
  std::vector<history::QueryRecord> records;
  records.reserve(queries.size());
  for (const FinishedQuery& query : queries) records.push_back(RecordOf(query));
  writer_->Write(std::move(records),
                 [this, saved = std::move(saved)](history::Error error, std::optional<history::DamageNotice> damage) {
                   const bool anySaved = !error || error.code == history::ErrorCode::kInvalidInput;
                   saved(HistoryNote(error, damage));
                   if (anySaved && onSaved_) onSaved_();
                 });
}

}  // namespace jdsales
