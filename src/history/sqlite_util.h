// Small owners and helpers over the SQLite C API used by the history store.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "history/history_error.h"

namespace jdsales::history {

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

struct DatabaseDeleter {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseDeleter>;

// A text column as bytes ("" for NULL), and an integer column (none for
// NULL).
std::string ColumnText(sqlite3_stmt* s, int column);
std::optional<int64_t> ColumnInt(sqlite3_stmt* s, int column);

// The exception being handled while `doing` something, as an error: the
// store's calls catch everything and return it as a value.
Error CaughtError(const char* doing);

// Prepares one statement for repeated use; `rc` gets SQLite's result code.
Statement Prepare(sqlite3* db, const char* sql, int* rc);

// Runs statements without parameters (schema, pragmas, transactions).
int Exec(sqlite3* db, const char* sql);

// Resets a statement and clears its bindings when it goes out of scope, so a
// cached statement never keeps a read transaction open.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* s) : s_(s) {}
  ~StatementUse() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_;
};

// The error code for a SQLite result code, refined by the system error
// (errno) behind it where SQLite reports one.
ErrorCode CodeFor(int rc, int systemErrno);

// The error for a failed SQLite call on `db` while `doing` something; call
// it straight after the failed call, while errno still tells its cause.
Error ErrorFrom(sqlite3* db, int rc, const std::string& doing);

}  // namespace jdsales::history
