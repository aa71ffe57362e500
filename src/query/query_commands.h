// The query window's commands over its controls and an estimator whose
// requests complete later on the main loop: the single query
// (按钮_获取单个sku数据), the batch query (按钮2) with its stop (停止), and the
// clear command (按钮_清空).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/life_token.h"
#include "platform/text.h"
#include "query/async_estimator.h"
#include "query/batch_lines.h"
#include "query/ordered_batch.h"
#include "query/query_controls.h"
#include "query/query_recorder.h"
#include "query/query_result.h"

namespace jdsales {

// "2021年8月2日11时35分28秒": the date, then the time down to its last part
// that is not 0 (seconds, minutes or hours; nothing at midnight). GBK.
Text DateTimeText(const LocalDateTime& moment);

// One line of the last batch as it ended, for export. Texts are GBK.
struct BatchLineResult {
  BatchLine line;
  std::optional<std::int64_t> figure;  // none when the line failed or was not done
  bool done = false;                   // an answer came (a failure counts)
  Text failure;                        // why there is no figure; empty on success
  std::chrono::system_clock::time_point queriedAt{};
};

class QueryCommands {
 public:
  static constexpr int kDefaultInFlight = 4;

  // `controls` and `estimator` must outlive this object. Destroying it
  // cancels every request it has out, so no completion reaches it afterwards.
  QueryCommands(QueryControls& controls, AsyncEstimator& estimator, Text productPageHost);
  ~QueryCommands();
  QueryCommands(const QueryCommands&) = delete;
  QueryCommands& operator=(const QueryCommands&) = delete;

  // Sends the product in 编辑框1; its figure goes into 透明标签_单个月销 and the
  // clipboard when the answer comes. Does nothing while one is out.
  void RunSingleQuery();
  // Sends every non-empty line of 编辑框2, up to the in-flight limit at a
  // time; the results go into 编辑框3 in input order, one line each, and all
  // of them to the clipboard when the last is done. Refused (does nothing)
  // while a batch runs.
  void RunBatchQuery();
  // Sends again only the last batch's lines without a figure (failed, or
  // never queried); their rows and results are filled in place, and the
  // results box, the clipboard and lastBatch() then hold the whole batch in
  // input order. Does nothing while a batch runs or when every line has
  // its figure.
  void RetryBatch();
  bool canRetry() const;
  // The last batch ended because the saved login was no longer accepted.
  bool lastBatchStoppedByLogin() const { return lastStoppedByLogin_ && canRetry(); }
  // Cancels every request of the batch at once; the lines without an answer
  // are marked as not done and the batch ends as if finished.
  void StopBatch();
  // Cancels everything out without writing to the window (it is closing).
  void CancelAll();
  // Empties the inputs and the results and resets the labels.
  void Clear();

  bool batchRunning() const;
  bool singleRunning() const { return singleId_.has_value(); }
  // How many estimates a batch keeps out at once, clamped to
  // 1..kMaxHostConnections; a batch that runs keeps the limit it started
  // with.
  void SetMaxInFlight(int count);
  int maxInFlight() const { return maxInFlight_; }
  // The lines of the last batch that ended (empty before the first).
  const std::vector<BatchLineResult>& lastBatch() const { return lastBatch_; }
  // Every query that ends from now on (single, and the answered lines of a
  // batch) is handed to `recorder` (none: not kept). It must outlive this
  // object or be replaced first.
  void SetRecorder(QueryRecorder* recorder) { recorder_ = recorder; }

 private:
  struct Batch;

  void StartBatch(std::unique_ptr<Batch> batch);
  void OnSingleDone(const ProductQueryResult& result);
  void OnLineAnswered(std::size_t index, const LineOutcome& line);
  void WriteLine(std::size_t index, const LineOutcome& line);
  // The table row of the batch's line `index` (its non-blank lines) now.
  void ShowLine(std::size_t index, BatchRowStage stage, const ProductQueryResult* result = nullptr);
  void FinishBatch();
  void FailBatchForMemory();
  void AppendResultLine(const Text& result);
  void Record(std::vector<FinishedQuery> queries);
  void ShowHistoryNote(const Text& note);

  QueryControls& controls_;
  AsyncEstimator& estimator_;
  Text productPageHost_;
  int maxInFlight_ = kDefaultInFlight;
  std::optional<EstimateId> singleId_;
  FinishedQuery single_;  // the single query out: its input and SKU
  QueryRecorder* recorder_ = nullptr;
  // Lets a history note that arrives after this object is gone find out.
  LifeToken life_;
  std::unique_ptr<Batch> batch_;
  std::vector<BatchLineResult> lastBatch_;
  std::vector<BatchRow> lastRows_;
  bool lastStoppedByLogin_ = false;
};

}  // namespace jdsales
