// One product's summary row as the history window's list shows it: the
// columns both the store's list and the paged list select, and the reading
// of such a row.
#pragma once

#include <sqlite3.h>

#include "history/history_store.h"

namespace jdsales::history {

#define JDSALES_SUMMARY_COLUMNS                                                                       \
  "sku, latest_figure, previous_figure, latest_figure - previous_figure, latest_ms, last_queried_ms," \
  " query_count, watched, name, alert_percent, unseen_alerts"

// The row `s` stands on, selected with JDSALES_SUMMARY_COLUMNS first.
ProductSummary SummaryFromRow(sqlite3_stmt* s);

}  // namespace jdsales::history
