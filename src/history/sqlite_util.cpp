#include "history/sqlite_util.h"

#include <cerrno>
#include <exception>

namespace jdsales::history {

Statement Prepare(sqlite3* db, const char* sql, int* rc) {
  sqlite3_stmt* s = nullptr;
  *rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  return Statement(s);
}

std::string ColumnText(sqlite3_stmt* s, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column))) : std::string();
}

std::optional<int64_t> ColumnInt(sqlite3_stmt* s, int column) {
  if (sqlite3_column_type(s, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(s, column);
}

Error CaughtError(const char* doing) {
  try {
    throw;
  } catch (const std::exception& e) {
    return {ErrorCode::kInternal, std::string(doing) + ": internal error (" + e.what() + ")"};
  } catch (...) {
    return {ErrorCode::kInternal, std::string(doing) + ": internal error"};
  }
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

ErrorCode CodeFor(int rc, int systemErrno) {
  // A write refused by the system reaches SQLite as an I/O or open failure;
  // the errno behind it says what the user can do about it. Other codes keep
  // their meaning: the connection's errno may be left from an earlier call.
  const int primary = rc & 0xff;
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) {
    switch (systemErrno) {
      case ENOSPC:
      case EDQUOT:
      case EFBIG:
        return ErrorCode::kDiskFull;
      case EROFS:
      case EACCES:
      case EPERM:
        return ErrorCode::kReadOnly;
      default:
        break;
    }
  }
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ErrorCode::kOk;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorCode::kBusy;
    case SQLITE_FULL:
      return ErrorCode::kDiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ErrorCode::kReadOnly;
    case SQLITE_CANTOPEN:
      return ErrorCode::kCannotOpen;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ErrorCode::kCorrupt;
    case SQLITE_IOERR:
      return ErrorCode::kIo;
    default:
      return ErrorCode::kInternal;
  }
}

Error ErrorFrom(sqlite3* db, int rc, const std::string& doing) {
  // SQLite does not always keep the errno of a failed write (a short write
  // to the WAL file reaches the connection as 0); the thread's errno, read
  // before anything else runs, still holds it then.
  const int threadErrno = errno;
  int systemErrno = db ? sqlite3_system_errno(db) : 0;
  if (systemErrno == 0) systemErrno = threadErrno;
  Error e{CodeFor(rc, systemErrno), {}};
  if (!e) return e;
  e.message =
      doing + ": " + std::string(ErrorCodeName(e.code)) + " (" + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ")";
  return e;
}

std::string_view ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::kOk:
      return "ok";
    case ErrorCode::kCannotOpen:
      return "cannot open the history file";
    case ErrorCode::kReadOnly:
      return "the history file is read-only";
    case ErrorCode::kDiskFull:
      return "the disk is full";
    case ErrorCode::kBusy:
      return "the history is locked by another program";
    case ErrorCode::kCorrupt:
      return "the history file is damaged";
    case ErrorCode::kSuspectInUse:
      return "the history file looks damaged and another program has it open";
    case ErrorCode::kSymlink:
      return "the history file is a symbolic link";
    case ErrorCode::kTooNew:
      return "the history file was made by a later version";
    case ErrorCode::kIo:
      return "input/output error";
    case ErrorCode::kInvalidInput:
      return "invalid record";
    case ErrorCode::kInternal:
      return "internal error";
  }
  return "unknown error";
}

}  // namespace jdsales::history
