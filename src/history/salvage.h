// Reading what can still be read from a damaged history file into a fresh
// one: every product row and every record a b-tree walk reaches from either
// end, row by row, so one bad page costs only the rows on it.
#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace jdsales::history {

struct SalvageCounts {
  int64_t productsKept = 0;
  int64_t recordsKept = 0;
  // Records the damaged file's product rows counted beyond those read: a
  // lower bound of what was lost. -1 when the file's rows could not be read
  // at all, so nothing is known of what it held.
  int64_t recordsLost = 0;
};

// Copies products (with their thresholds), records, undismissed damage
// notices, the settings and the alerts from `damaged` (read only) into
// `fresh` (at the current schema, empty, inside a transaction the caller
// holds). Returns SQLite's code of the first failed
// write to `fresh`; read failures of `damaged` only skip rows.
int SalvageRows(sqlite3* damaged, sqlite3* fresh, SalvageCounts* counts);

}  // namespace jdsales::history
