// jdsales-cli words every reason a save or the data folder gives in
// English: no line it prints mixes in the window's Chinese.
#include "cli/file_words.h"

#include <cerrno>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace jdsales::cli {
namespace {

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

TEST(FileWords, EverySaveErrorHasItsOwnEnglishReason) {
  EXPECT_EQ(SaveFailureText(SaveResult{}), "");
  std::set<std::string> seen;
  // Every reason after kNone, up to kIoError, the enum's last.
  for (int i = static_cast<int>(SaveError::kNone) + 1; i <= static_cast<int>(SaveError::kIoError); ++i) {
    // EBADF: a system error no reason is worded as, so only the reason tells them apart.
    const std::string text = SaveFailureText(SaveResult{static_cast<SaveError>(i), EBADF, {}});
    EXPECT_TRUE(IsAscii(text)) << i << ": " << text;
    EXPECT_FALSE(text.empty()) << i;
    EXPECT_TRUE(seen.insert(text).second) << i << ": " << text;
  }
  EXPECT_EQ(SaveFailureText(SaveResult{SaveError::kNoSuchFolder, ENOENT, {}}), "its folder does not exist");
  EXPECT_EQ(SaveFailureText(SaveResult{SaveError::kEncodingFailed, 0, "Error creating output xlsx file."}),
            "the .xlsx file could not be made: Error creating output xlsx file.");
}

TEST(FileWords, EveryDataFolderProblemNamesTheFolderInEnglish) {
  DataFolder folder;
  folder.looked = "/home/me/.local/share/jdsales/";
  EXPECT_EQ(DataFolderProblemText(folder), "");
  std::set<std::string> seen;
  for (int i = static_cast<int>(FolderProblem::kNoPath) + 1; i <= static_cast<int>(FolderProblem::kCannotMakePrivate);
       ++i) {
    folder.check = FolderCheck{static_cast<FolderProblem>(i), EACCES};
    const std::string text = DataFolderProblemText(folder);
    EXPECT_TRUE(IsAscii(text)) << i << ": " << text;
    EXPECT_NE(text.find(folder.looked), std::string::npos) << i << ": " << text;
    EXPECT_TRUE(seen.insert(text).second) << i << ": " << text;
  }
  folder.looked.clear();
  folder.check = FolderCheck{FolderProblem::kNoPath, 0};
  EXPECT_EQ(DataFolderProblemText(folder),
            "no home folder is known (HOME and XDG_DATA_HOME are unset or not absolute paths)");
}

}  // namespace
}  // namespace jdsales::cli
