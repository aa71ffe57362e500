// The window's words for a failed export: the Chinese texts its status lines
// have always shown, one for each reason the export library gives.
#include "app/file_words.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace jdsales {
namespace {

TEST(FileWords, EachSaveErrorHasItsOwnChineseText) {
  // Taken at run time because the wording belongs to the C library, and copied because a later
  // strerror call may overwrite its buffer. The same number serves all the reasons that quote one,
  // as the text is chosen by the reason alone.
  const std::string noEntry = std::strerror(ENOENT);
  const struct Case {
    // The error number and the free text are alternative details: kEncodingFailed is listed once
    // with each.
    SaveResult result;
    std::string text;
  } cases[] = {
      {{SaveError::kNone, 0, {}}, ""},
      {{SaveError::kUnknownFormat, 0, {}}, "保存失败：文件名须以 .xlsx 或 .csv 结尾"},
      {{SaveError::kNoSuchFolder, ENOENT, {}}, "保存失败：文件夹不存在（" + noEntry + "）"},
      {{SaveError::kPermissionDenied, ENOENT, {}}, "保存失败：没有写入权限（" + noEntry + "）"},
      {{SaveError::kReadOnlyFileSystem, ENOENT, {}}, "保存失败：磁盘是只读的（" + noEntry + "）"},
      {{SaveError::kDiskFull, ENOENT, {}}, "保存失败：磁盘空间不足（" + noEntry + "）"},
      {{SaveError::kFileTooLarge, ENOENT, {}}, "保存失败：文件超出大小限制（" + noEntry + "）"},
      {{SaveError::kTargetIsFolder, ENOENT, {}}, "保存失败：同名的文件夹已存在（" + noEntry + "）"},
      {{SaveError::kNotARegularFile, ENOENT, {}}, "保存失败：同名的特殊文件已存在（" + noEntry + "）"},
      {{SaveError::kTooLarge, 0, {}}, "表格超出 xlsx 的上限（1048576 行、16384 列）"},
      {{SaveError::kEncodingFailed, ENOENT, {}}, "生成 xlsx 文件失败：" + noEntry},
      {{SaveError::kEncodingFailed, 0, "Memory error."}, "生成 xlsx 文件失败：Memory error."},
      {{SaveError::kIoError, ENOENT, {}}, "保存失败：读写错误（" + noEntry + "）"},
  };
  std::set<SaveError> covered;
  for (const Case& c : cases) {
    EXPECT_EQ(SaveFailureText(c.result), c.text) << static_cast<int>(c.result.error);
    covered.insert(c.result.error);
  }
  // Thirteen cases give twelve distinct reasons, as kEncodingFailed appears twice. The sum relies
  // on kIoError being the last value of an enum numbered from 0, so new reasons belong before it.
  EXPECT_EQ(covered.size(), static_cast<std::size_t>(SaveError::kIoError) + 1) << "a reason without its case";
}

}  // namespace
}  // namespace jdsales
