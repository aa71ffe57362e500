/*
 * Maps a finished query from the window or the command line to a history record or an export row.
 * Each public overload packs its source into a Finished, and RecordOf or RowOf does the mapping,
 * so the conversion rules stand in one place for each form.
 */
#include "query/kept_results.h"

#include <chrono>
#include <utility>

namespace jdsales {
namespace {

// What either program holds of a finished query; `input` in UTF-8, the rest
// as the query hands it out.
struct Finished {
  std::string input;
  // A reference, as is `failure`: a Finished must not outlive the query it was made from. Here it
  // lasts only for the call it is passed to.
  const Text& sku;
  std::optional<std::int64_t> figure;
  const Text& failure;  // why there is no figure; not kept beside one
  std::chrono::system_clock::time_point at;
};

history::QueryRecord RecordOf(Finished query) {
  history::QueryRecord record;
  record.sku = GbkToUtf8(query.sku);
  record.inputLine = std::move(query.input);
  record.figure = query.figure;
  if (!query.figure) record.failure = GbkToUtf8(query.failure);
  // The cast drops fractions of a millisecond: 1.2349 s after the epoch is kept as 1234.
  record.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(query.at.time_since_epoch()).count();
  return record;
}

BatchResultRow RowOf(long long lineNumber, Finished query) {
  BatchResultRow row;
  row.lineNumber = lineNumber;
  row.input = std::move(query.input);
  row.sku = GbkToUtf8(query.sku);
  row.sales = query.figure;
  if (!query.figure) row.failure = GbkToUtf8(query.failure);
  row.queriedAt = query.at;
  return row;
}

}  // namespace

history::QueryRecord HistoryRecordOf(const FinishedQuery& query) {
  return RecordOf({GbkToUtf8(query.input), query.sku, query.figure, query.failure, query.at});
}

BatchResultRow ExportRowOf(const BatchLineResult& line) {
  return RowOf(line.line.lineNumber,
               {GbkToUtf8(line.line.input), line.line.sku, line.figure, line.failure, line.queriedAt});
}

history::QueryRecord HistoryRecordOf(std::string input, const LineOutcome& line) {
  return RecordOf({std::move(input), line.result.sku, line.result.figure, line.result.reason, line.at});
}

BatchResultRow ExportRowOf(long long lineNumber, std::string input, const LineOutcome& line) {
  // A LineOutcome carries no line number, so the caller supplies it.
  return RowOf(lineNumber, {std::move(input), line.result.sku, line.result.figure, line.result.reason, line.at});
}

}  // namespace jdsales
