/*
 * Fills a ProductSummary from the current row by column position, so the reads must keep the order
 * of JDSALES_SUMMARY_COLUMNS.
 */
#include "history/summary_row.h"

#include "history/sqlite_util.h"

namespace jdsales::history {

ProductSummary SummaryFromRow(sqlite3_stmt* s) {
  ProductSummary p;
  p.sku = ColumnText(s, 0);
  p.latestFigure = ColumnInt(s, 1);
  p.previousFigure = ColumnInt(s, 2);
  // SQL subtraction with a NULL operand yields NULL, so a missing figure gives no change rather
  // than zero.
  p.change = ColumnInt(s, 3);
  p.latestFigureTimeMs = ColumnInt(s, 4);
  p.lastQueriedMs = ColumnInt(s, 5);
  p.queryCount = sqlite3_column_int64(s, 6);
  p.watched = sqlite3_column_int(s, 7) != 0;
  p.name = ColumnText(s, 8);
  if (sqlite3_column_type(s, 9) != SQLITE_NULL) p.alertPercent = sqlite3_column_double(s, 9);
  p.unseenAlerts = sqlite3_column_int64(s, 10);
  return p;
}

}  // namespace jdsales::history
