/*
 * Turns the outcome of a save or of a data folder check into one line of text. Each public
 * function switches on an error value, gives an empty string for success, and adds the system's
 * own words where the error number helps to explain the failure.
 */
#include "app/file_words.h"

#include <cstring>

namespace jdsales {
namespace {

// Why the disk refused, for the failures the system reported.
const char* DiskReason(SaveError error) {
  // The default covers kIoError, which SaveFailureText passes on without wording of its own.
  switch (error) {
    case SaveError::kNoSuchFolder:
      return "文件夹不存在";
    case SaveError::kPermissionDenied:
      return "没有写入权限";
    case SaveError::kReadOnlyFileSystem:
      return "磁盘是只读的";
    case SaveError::kDiskFull:
      return "磁盘空间不足";
    case SaveError::kFileTooLarge:
      return "文件超出大小限制";
    case SaveError::kTargetIsFolder:
      return "同名的文件夹已存在";
    case SaveError::kNotARegularFile:
      return "同名的特殊文件已存在";
    default:
      return "读写错误";
  }
}

// Copied at once into a string, because a later strerror call may overwrite its buffer.
std::string SystemText(int systemError) { return std::strerror(systemError); }

}  // namespace

std::string SaveFailureText(const SaveResult& result) {
  switch (result.error) {
    case SaveError::kNone:
      return {};
    case SaveError::kUnknownFormat:
      return "保存失败：文件名须以 .xlsx 或 .csv 结尾";
    case SaveError::kTooLarge:
      return "表格超出 xlsx 的上限（1048576 行、16384 列）";
    case SaveError::kEncodingFailed:
      // The detail goes first; the error number speaks only when there is none.
      return "生成 xlsx 文件失败：" + (result.detail.empty() ? SystemText(result.systemError) : result.detail);
    // These share the sentence after the switch: a full disk with ENOSPC gives "保存失败：磁盘空间不足（…）"
    // with the system's text in the brackets.
    case SaveError::kNoSuchFolder:
    case SaveError::kPermissionDenied:
    case SaveError::kReadOnlyFileSystem:
    case SaveError::kDiskFull:
    case SaveError::kFileTooLarge:
    case SaveError::kTargetIsFolder:
    case SaveError::kNotARegularFile:
    case SaveError::kIoError:
      break;
  }
  return "保存失败：" + std::string(DiskReason(result.error)) + "（" + SystemText(result.systemError) + "）";
}

std::string DataFolderProblemText(const DataFolder& folder) {
  const std::string& path = folder.looked;
  const std::string why = SystemText(folder.check.systemError);
  switch (folder.check.problem) {
    case FolderProblem::kNone:
      return {};
    case FolderProblem::kNoPath:
      return "no home folder is known (HOME and XDG_DATA_HOME are unset or not absolute paths)";
    case FolderProblem::kCannotMakeParents:
      return "cannot make the folders above " + path + ": " + why;
    case FolderProblem::kCannotMake:
      return "cannot make " + path + ": " + why;
    case FolderProblem::kSymbolicLink:
      return path + " is a symbolic link, not a folder";
    case FolderProblem::kNotAFolder:
      return path + " is not a folder";
    case FolderProblem::kCannotOpen:
      return "cannot open " + path + ": " + why;
    case FolderProblem::kOtherUser:
      return path + " belongs to another user";
    case FolderProblem::kCannotMakePrivate:
      return "cannot make " + path + " private: " + why;
  }
  // Each case above returns, so only a value without a case gets here.
  return {};
}

}  // namespace jdsales
