/*
 * Turns the history store's error codes and damage notice into Chinese text for display. The texts
 * are put together in UTF-8, and only the finished status-line note is converted to GBK.
 */
#include "app/history_words.h"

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
  // Reached only by a value that none of the cases names; it gets the same words as kInternal, so
  // the reader is never left without a reason.
  return "历史记录出错";
}

// Up to two bracketed parts are joined, damage first: a repaired file followed by a kDiskFull save
// gives the repair note, then "历史未保存" with "磁盘空间不足". With neither, the result is empty.
Text HistoryNote(const history::Error& error, const std::optional<history::DamageNotice>& damage) {
  std::string note;
  // What was kept and lost is told by the history window, until read.
  if (damage) note += "（历史文件已损坏并已修复，详见历史窗口）";
  // Tested before the general error branch, which would otherwise report the whole save as lost.
  if (error.code == history::ErrorCode::kInvalidInput) {
    // The store saved the rest of the batch.
    note += "（部分结果未存入历史：SKU过长）";
  } else if (error) {
    note += "（历史未保存：" + HistoryReasonText(error.code) + "）";
  }
  return Utf8ToGbk(note);
}

}  // namespace jdsales
