// Failures of the history store as values: a code the caller can act on and a
// message for the status line. Nothing in the store throws.
#pragma once

#include <string>
#include <string_view>

namespace jdsales::history {

enum class ErrorCode {
  kOk,
  kCannotOpen,    // the file cannot be opened or made (missing folder, not a file, ...)
  kReadOnly,      // the file or its folder cannot be written
  kDiskFull,      // no space left on the disk, or a file size limit reached
  kBusy,          // another connection held the database past the busy timeout
  kCorrupt,       // the file is damaged; the next call checks it, keeps it aside and starts afresh
  kSuspectInUse,  // the file looks damaged but another connection holds it: left as it is, nothing written
  kSymlink,       // history.sqlite is a symbolic link: never followed
  kTooNew,        // the file was made by a later version of the program; left untouched
  kIo,            // any other input/output failure
  kInvalidInput,  // a record the store refuses (an empty or overlong SKU)
  kInternal,      // anything else SQLite reported, or memory ran out
};

struct Error {
  ErrorCode code = ErrorCode::kOk;
  std::string message;  // empty when code is kOk

  explicit operator bool() const { return code != ErrorCode::kOk; }
};

// A value and the error that kept it from being read; `value` is empty when
// `error` is set.
template <typename T>
struct Result {
  T value{};
  Error error;
};

// "disk full", "locked", ...: a short English name for logs and messages.
std::string_view ErrorCodeName(ErrorCode code);

}  // namespace jdsales::history
