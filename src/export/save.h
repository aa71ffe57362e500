// Saving a table as .xlsx or .csv, whole or not at all.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "export/table.h"

namespace jdsales {

enum class ExportFormat { kCsv, kXlsx };

// The format named by the file's extension (.csv / .xlsx, any case).
std::optional<ExportFormat> ExportFormatForPath(std::string_view path);

enum class SaveError {
  kNone,
  kUnknownFormat,       // the name ends in neither .csv nor .xlsx
  kNoSuchFolder,        // the target's folder is missing (or a part of it is a file)
  kPermissionDenied,    // the folder or the old file may not be written
  kReadOnlyFileSystem,  // the folder lies on a read-only disk
  kDiskFull,            // no space or quota left
  kFileTooLarge,        // the file would exceed a size limit
  kTargetIsFolder,      // the name given is an existing folder
  kNotARegularFile,     // the name given is a device, pipe or socket
  kTooLarge,            // the table exceeds what the format holds (rows, columns)
  kEncodingFailed,      // the spreadsheet writer failed (out of memory, ...)
  kIoError,             // any other failure of the disk or system
};

// What went wrong, as data: each program words it for its own readers.
struct SaveResult {
  SaveError error = SaveError::kNone;
  int systemError = 0;  // errno of the failing step, 0 when none applies
  std::string detail;   // kEncodingFailed: the spreadsheet writer's own reason, when it gave one

  bool ok() const { return error == SaveError::kNone; }
};

struct SaveOptions {
  // The umask a new file's mode is worked out with (0666 less it), as for any
  // document the user saves. The window program narrows its own umask for
  // the browser's sake and passes the one the user started it with. Unset:
  // the process's umask.
  std::optional<mode_t> newFileUmask;
};

// Writes `table` to `path` in the format its extension names. The file is
// written beside the target under a temporary name, flushed to disk and
// renamed over the target, so a failure leaves the old file as it was and no
// temporary behind. A replaced file keeps its mode; a new one gets the mode
// `options` say. Temporaries of this target that an earlier save left when
// it was killed are removed.
SaveResult SaveTable(const Table& table, const std::string& path, const SaveOptions& options = {});
SaveResult SaveTable(const Table& table, const std::string& path, ExportFormat format, const SaveOptions& options = {});

}  // namespace jdsales
