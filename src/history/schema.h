// The history file's tables and the steps that bring a file of any earlier
// schema version (PRAGMA user_version; 0 for a new file) to the current one.
#pragma once

#include <sqlite3.h>

namespace jdsales::history {

// 1: products and their records.
// 2: a per-product summary (count, latest and previous figure) kept by a
//    trigger, so the history window's list reads one row per product.
// 3: notices of damaged files set aside, kept until the user dismisses them.
// 4: an index per sort order of the history window's list.
// 5: a name the user gives a product, and the indexes that sort and filter
//    the list by it and by the change in percent.
// 6: alerts, a threshold and a count of unseen alerts per product, and the
//    settings (the default threshold).
inline constexpr int kSchemaVersion = 6;

// Runs the steps from the file's version up to `target` in one immediate
// transaction, re-reading the version inside it so that two programs opening
// a new file at once upgrade it once. Returns SQLite's result code; SQLITE_OK
// when the file is at `target` afterwards. A file newer than `target` is left
// alone and `*tooNew` is set.
int MigrateSchema(sqlite3* db, int target, bool* tooNew);

// The file's schema version, or -1 when it cannot be read (`*rc` tells why).
int SchemaVersion(sqlite3* db, int* rc);

}  // namespace jdsales::history
