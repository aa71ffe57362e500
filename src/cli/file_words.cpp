/*
 * Turns the outcome of a save or of a data folder check into an English fragment, empty on
 * success. Both functions first word the stored system error number, then choose a text by case.
 * That wording is added only in some cases; the others are explained by the error code alone.
 */
#include "cli/file_words.h"

#include <cstring>

namespace jdsales::cli {
namespace {

// Copied into a std::string because strerror may reuse its buffer on a later call.
std::string SystemText(int systemError) { return std::strerror(systemError); }

}  // namespace

std::string SaveFailureText(const SaveResult& result) {
  const std::string why = SystemText(result.systemError);
  switch (result.error) {
    case SaveError::kNone:
      return {};
    case SaveError::kUnknownFormat:
      return "its name ends in neither .csv nor .xlsx";
    case SaveError::kNoSuchFolder:
      return "its folder does not exist";
    case SaveError::kPermissionDenied:
      // With EACCES in systemError, the brackets typically hold "Permission denied".
      return "its folder or the file may not be written (" + why + ")";
    case SaveError::kReadOnlyFileSystem:
      return "its folder is on a read-only disk";
    case SaveError::kDiskFull:
      return "the disk is full (" + why + ")";
    case SaveError::kFileTooLarge:
      return "the file would exceed a size limit (" + why + ")";
    case SaveError::kTargetIsFolder:
      return "it is a folder";
    case SaveError::kNotARegularFile:
      return "it exists and is not a regular file";
    case SaveError::kTooLarge:
      return "the table is larger than an .xlsx sheet holds (1048576 rows, 16384 columns)";
    case SaveError::kEncodingFailed:
      // The encoder's own detail wins; the system error's text stands in when there is none.
      return "the .xlsx file could not be made: " + (result.detail.empty() ? why : result.detail);
    case SaveError::kIoError:
      return why;
  }
  // Reached only by a value without a case above, which still gets the system's wording.
  return why;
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
  // A value without a case gives the same empty text as kNone, which callers read as usable, so
  // each new FolderProblem needs its own case.
  return {};
}

}  // namespace jdsales::cli
