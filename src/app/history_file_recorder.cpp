#include "app/history_file_recorder.h"

#include <chrono>
#include <utility>

#include "app/main_loop_post.h"

namespace jdsales {

std::string HistoryReasonText(history::ErrorCode code) {
  switch (code) {
    case history::ErrorCode::kOk:
      return "";
    case history::ErrorCode::kCannotOpen:
      return "无法打开历史文件";
    case history::ErrorCode::kReadOnly:
      return "历史文件不可写";
    case history::ErrorCode::kDiskFull:
      return "磁盘空间不足";
    case history::ErrorCode::kBusy:
      return "历史文件被其他程序占用";
    case history::ErrorCode::kCorrupt:
      return "历史文件已损坏";
    case history::ErrorCode::kSuspectInUse:
      return "历史文件疑似损坏且正被其他程序使用";
    case history::ErrorCode::kSymlink:
      return "历史文件是符号链接，未打开";
    case history::ErrorCode::kTooNew:
      return "历史文件来自更新版本的jdsales";
    case history::ErrorCode::kIo:
      return "读写历史文件出错";
    case history::ErrorCode::kInvalidInput:
      return "SKU过长";
    case history::ErrorCode::kInternal:
      return "历史记录出错";
  }
  return "历史记录出错";
}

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

Text HistoryNote(const history::Error& error, const std::optional<history::DamageNotice>& damage) {
  std::string note;
  // What was kept and lost is told by the history window, until read.
  if (damage) note += "（历史文件已损坏并已修复，详见历史窗口）";
  if (error.code == history::ErrorCode::kInvalidInput) {
    // The store saved the rest of the batch.
    note += "（部分结果未存入历史：SKU过长）";
  } else if (error) {
    note += "（历史未保存：" + HistoryReasonText(error.code) + "）";
  }
  return Utf8ToGbk(note);
}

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
