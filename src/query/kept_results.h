// A finished query in the two forms it is kept in after the run: a record of
// the history and a row of an exported results table. Both programs map
// through here, so the history and a saved table read the same whichever
// program ran the query. The query holds its texts in GBK; both forms are
// UTF-8.
#pragma once

#include <string>

#include "export/report_tables.h"
#include "history/history_store.h"
#include "query/ordered_batch.h"
#include "query/query_commands.h"
#include "query/query_recorder.h"

namespace jdsales {

// The window's queries, their input lines in GBK.
history::QueryRecord HistoryRecordOf(const FinishedQuery& query);
BatchResultRow ExportRowOf(const BatchLineResult& line);

// The command line's, its input lines already in UTF-8 (they are read as
// such, and a line the store's GBK cannot hold is kept as it was given).
history::QueryRecord HistoryRecordOf(std::string input, const LineOutcome& line);
BatchResultRow ExportRowOf(long long lineNumber, std::string input, const LineOutcome& line);

}  // namespace jdsales
