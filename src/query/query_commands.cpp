#include "query/query_commands.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "http/request_engine.h"
#include "query/batch_lines.h"
#include "query/failure_reason.h"
#include "query/ordered_batch.h"
#include "query/product_cell.h"
#include "query/query_result.h"

namespace jdsales {
namespace {

Text SuccessStatus() { return Utf8ToGbk("获取月销成功且复制到剪贴板 - "); }
Text FailureStatus() { return Utf8ToGbk("获取月销失败："); }
Text FigurePrefix() { return Utf8ToGbk("月销："); }
Text FailedFigure() { return Utf8ToGbk("失败"); }
Text NotDoneFigure() { return Utf8ToGbk("未查询"); }
Text WorkingFigure() { return Utf8ToGbk("月销：查询中…"); }
Text OutOfMemoryReason() { return Utf8ToGbk("内存不足，查询未完成"); }

// `side`: the weightiest trouble of the lines that failed in this run.
Text BatchStatus(int succeeded, int failed, int withoutSku, int notDone, bool loginExpired, bool stopped,
                 FailureSide side) {
  if (!stopped && failed == 0 && withoutSku == 0 && notDone == 0) return SuccessStatus();
  Text status = Utf8ToGbk(stopped ? "获取月销已停止：成功" : "获取月销完成：成功") + std::to_string(succeeded) +
                Utf8ToGbk("个，失败") + std::to_string(failed) + Utf8ToGbk("个");
  if (failed > 0 && side != FailureSide::kNone) status += Utf8ToGbk("（") + FailureSideAdvice(side) + Utf8ToGbk("）");
  if (withoutSku > 0) status += Utf8ToGbk("，未找到SKU") + std::to_string(withoutSku) + Utf8ToGbk("个");
  if (notDone > 0) status += Utf8ToGbk("，未查询") + std::to_string(notDone) + Utf8ToGbk("个");
  if (loginExpired) status += Utf8ToGbk("（登录已过期，请重新登录）");
  return status + Utf8ToGbk("，结果已复制到剪贴板 - ");
}

// One row per line of `input` (CR LF separated; a final line break starts
// no row), filled from the lines that hold a product.
std::vector<BatchRow> TableRows(const Text& input, const std::vector<BatchLine>& lines) {
  std::vector<BatchRow> rows;
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t end = input.find("\r\n", start);
    rows.push_back(BatchRow{input.substr(start, end == Text::npos ? Text::npos : end - start), Text(),
                            BatchRowStage::kBlank, std::nullopt, Text()});
    if (end == Text::npos) break;
    start = end + 2;
  }
  for (const BatchLine& line : lines) {
    const auto index = static_cast<std::size_t>(line.lineNumber - 1);
    if (index >= rows.size()) rows.resize(index + 1);
    rows[index].input = line.input;
    rows[index].sku = line.sku;
    rows[index].stage = BatchRowStage::kQueued;
  }
  return rows;
}

}  // namespace

Text DateTimeText(const LocalDateTime& moment) {
  auto part = [](int value, const char* unit) { return std::to_string(value) + unit; };
  std::string utf8 = part(moment.year, "年") + part(moment.month, "月") + part(moment.day, "日");
  if (moment.second != 0) {
    utf8 += part(moment.hour, "时") + part(moment.minute, "分") + part(moment.second, "秒");
  } else if (moment.minute != 0) {
    utf8 += part(moment.hour, "时") + part(moment.minute, "分");
  } else if (moment.hour != 0) {
    utf8 += part(moment.hour, "时");
  }
  return Utf8ToGbk(utf8);
}

// The batch that runs: its lines as pasted, the sender that keeps up to N
// of them out and hands their outcomes on in input order, and the counts
// the progress and the status show.
struct QueryCommands::Batch {
  std::vector<BatchLine> lines;
  std::vector<BatchRow> rows;  // every line as given, for the table
  // A retry: where each of `lines` stands in the last batch.
  std::vector<std::size_t> retryOf;
  bool retry() const { return !retryOf.empty(); }
  std::unique_ptr<OrderedBatch> sender;
  int succeeded = 0;
  int failed = 0;
  int withoutSku = 0;  // never sent; done from the start
  bool stopping = false;
  bool loginExpiryShown = false;

  BatchProgress Progress() const {
    return BatchProgress{succeeded + failed + withoutSku, static_cast<int>(lines.size()), failed + withoutSku};
  }
};

QueryCommands::QueryCommands(QueryControls& controls, AsyncEstimator& estimator, Text productPageHost)
    : controls_(controls), estimator_(estimator), productPageHost_(std::move(productPageHost)) {}

QueryCommands::~QueryCommands() { CancelAll(); }

bool QueryCommands::batchRunning() const { return batch_ != nullptr; }

void QueryCommands::SetMaxInFlight(int count) { maxInFlight_ = std::clamp(count, 1, kMaxHostConnections); }

void QueryCommands::CancelAll() {
  if (singleId_) estimator_.Cancel(*singleId_);
  singleId_.reset();
  batch_.reset();  // the sender cancels what it has out
}

void QueryCommands::RunSingleQuery() {
  if (singleId_) return;
  // Memory running out here leaves the program running with the query shown
  // as failed.
  try {
    const Text input = controls_.GetText(QueryControl::kSingleInput);
    const Text trimmed(TrimSpacesAndTabs(input));
    const Text sku = SkuOfLine(trimmed, productPageHost_);
    if (sku.empty()) {
      // Nothing is sent and nothing recorded: the input names no product.
      controls_.SetText(QueryControl::kSingleFigure, FigurePrefix() + FailedFigure());
      controls_.SetText(QueryControl::kStatus, FailureStatus() + NoSkuReason() + " - " + DateTimeText(controls_.Now()));
      return;
    }
    single_ = FinishedQuery{trimmed, sku, std::nullopt, Text(), {}};
    controls_.SetText(QueryControl::kSingleFigure, WorkingFigure());
    controls_.ShowSingleRunning(true);
    singleId_ = estimator_.Start(sku, [this](ProductQueryResult result, EstimateOutcome) { OnSingleDone(result); });
  } catch (const std::bad_alloc&) {
    singleId_.reset();
    controls_.ShowSingleRunning(false);
    controls_.SetText(QueryControl::kSingleFigure, FigurePrefix() + FailedFigure());
    controls_.SetText(QueryControl::kStatus,
                      FailureStatus() + OutOfMemoryReason() + " - " + DateTimeText(controls_.Now()));
  }
}

void QueryCommands::OnSingleDone(const ProductQueryResult& result) {
  singleId_.reset();
  controls_.ShowSingleRunning(false);
  try {
    FinishedQuery finished = std::move(single_);
    finished.figure = result.figure;
    finished.failure = result.reason;
    finished.at = std::chrono::system_clock::now();
    if (result.figure) {
      const Text figureText = std::to_string(*result.figure);
      controls_.SetText(QueryControl::kSingleFigure, FigurePrefix() + figureText);
      controls_.SetClipboardText(figureText);
      controls_.SetText(QueryControl::kStatus, SuccessStatus() + DateTimeText(controls_.Now()));
    } else {
      controls_.SetText(QueryControl::kSingleFigure, FigurePrefix() + FailedFigure());
      controls_.SetText(QueryControl::kStatus, FailureStatus() + result.reason + " - " + DateTimeText(controls_.Now()));
      if (result.loginExpired) controls_.NotifyLoginExpired();
    }
    std::vector<FinishedQuery> queries;
    queries.push_back(std::move(finished));
    Record(std::move(queries));
  } catch (const std::bad_alloc&) {
    controls_.SetText(QueryControl::kSingleFigure, FigurePrefix() + FailedFigure());
    controls_.SetText(QueryControl::kStatus,
                      FailureStatus() + OutOfMemoryReason() + " - " + DateTimeText(controls_.Now()));
  }
}

void QueryCommands::RunBatchQuery() {
  // Two batches writing into one results box would no longer match the input
  // line for line.
  if (batch_) return;
  try {
    const Text input = controls_.GetText(QueryControl::kBatchInput);
    if (input.empty()) return;
    // The lines as they stand now: edits made while the batch runs do not
    // change the lines it works through.
    auto batch = std::make_unique<Batch>();
    batch->lines = SplitBatchLines(input, productPageHost_);
    batch->rows = TableRows(input, batch->lines);
    StartBatch(std::move(batch));
  } catch (const std::bad_alloc&) {
    FailBatchForMemory();
  }
}

bool QueryCommands::canRetry() const {
  if (batch_ || lastRows_.empty()) return false;
  // A line without a SKU would only be left out again.
  return std::any_of(lastBatch_.begin(), lastBatch_.end(),
                     [](const BatchLineResult& line) { return !line.figure && !line.line.sku.empty(); });
}

void QueryCommands::RetryBatch() {
  if (!canRetry()) return;
  try {
    // Only the lines without a figure go again; their rows are filled in
    // place and the rest of the last batch stands.
    auto batch = std::make_unique<Batch>();
    for (std::size_t i = 0; i < lastBatch_.size(); ++i) {
      if (lastBatch_[i].figure || lastBatch_[i].line.sku.empty()) continue;
      batch->lines.push_back(lastBatch_[i].line);
      batch->retryOf.push_back(i);
    }
    batch->rows = lastRows_;
    for (const BatchLine& line : batch->lines) {
      const auto row = static_cast<std::size_t>(line.lineNumber - 1);
      if (row < batch->rows.size()) {
        batch->rows[row].stage = BatchRowStage::kQueued;
        batch->rows[row].figure.reset();
        batch->rows[row].reason.clear();
      }
    }
    StartBatch(std::move(batch));
  } catch (const std::bad_alloc&) {
    FailBatchForMemory();
  }
}

// Callers catch std::bad_alloc: memory running out ends the batch as failed.
void QueryCommands::StartBatch(std::unique_ptr<Batch> batch) {
  std::vector<Text> skus;
  skus.reserve(batch->lines.size());
  for (const BatchLine& line : batch->lines) skus.push_back(line.sku);
  batch->sender = std::make_unique<OrderedBatch>(
      estimator_, std::move(skus), static_cast<std::size_t>(maxInFlight_),
      [this](std::size_t index, const LineOutcome& line) { WriteLine(index, line); },
      [this](std::size_t index, const LineOutcome& line) { OnLineAnswered(index, line); },
      [this] { FailBatchForMemory(); });
  batch->sender->SetSent([this](std::size_t index) { ShowLine(index, BatchRowStage::kRunning); });
  batch->withoutSku = static_cast<int>(batch->sender->withoutSku());
  batch_ = std::move(batch);
  controls_.ShowBatchRows(batch_->rows);
  // A retry keeps the results it does not redo until it ends.
  if (!batch_->retry()) controls_.SetText(QueryControl::kBatchResults, Text());
  controls_.ShowBatchRunning(true);
  controls_.ShowBatchProgress(batch_->Progress());
  if (batch_->lines.empty()) {
    FinishBatch();
    return;
  }
  controls_.SetText(QueryControl::kStatus, Utf8ToGbk(batch_->retry() ? "正在重试，共" : "正在批量查询，共") +
                                               std::to_string(batch_->lines.size()) + Utf8ToGbk("行…"));
  batch_->sender->Start();
}

void QueryCommands::ShowLine(std::size_t index, BatchRowStage stage, const ProductQueryResult* result) {
  Batch& batch = *batch_;
  const std::size_t rowIndex = static_cast<std::size_t>(batch.lines[index].lineNumber - 1);
  if (rowIndex >= batch.rows.size()) return;
  BatchRow& row = batch.rows[rowIndex];
  row.stage = stage;
  if (result) {
    row.figure = result->figure;
    row.reason = result->reason;
  }
  controls_.ShowBatchRow(rowIndex, row);
}

void QueryCommands::OnLineAnswered(std::size_t index, const LineOutcome& line) {
  ShowLine(index, line.result.figure ? BatchRowStage::kSucceeded : BatchRowStage::kFailed, &line.result);
  Batch& batch = *batch_;
  ++(line.result.figure ? batch.succeeded : batch.failed);
  // The saved login is no longer accepted: the sender sends nothing more,
  // and the login window shows once.
  if (line.result.loginExpired && !batch.loginExpiryShown) {
    batch.loginExpiryShown = true;
    controls_.NotifyLoginExpired();
  }
  controls_.ShowBatchProgress(batch.Progress());
}

void QueryCommands::WriteLine(std::size_t index, const LineOutcome& line) {
  if (line.state == LineState::kNotQueried) ShowLine(index, BatchRowStage::kNotQueried);
  if (line.state == LineState::kNoSku) ShowLine(index, BatchRowStage::kFailed, &line.result);
  if (!batch_->retry())
    AppendResultLine(line.state == LineState::kNotQueried ? NotDoneFigure()
                     : line.state == LineState::kNoSku    ? NoSkuReason()
                     : line.result.figure                 ? Text(std::to_string(*line.result.figure))
                                                          : FailedFigure());
  if (batch_->sender->finished()) FinishBatch();
}

void QueryCommands::StopBatch() {
  if (!batch_) return;
  try {
    // Every line still out or unsent is written as not done; the last one
    // written ends the batch, as stopped.
    batch_->stopping = true;
    batch_->sender->Interrupt();
  } catch (const std::bad_alloc&) {
    FailBatchForMemory();
  }
}

void QueryCommands::FinishBatch() {
  Batch& batch = *batch_;
  const OrderedBatch& sender = *batch.sender;
  std::vector<BatchLineResult> lines;
  lines.reserve(batch.lines.size());
  for (std::size_t i = 0; i < batch.lines.size(); ++i) {
    const LineOutcome& outcome = sender.lines()[i];
    const bool done = outcome.state == LineState::kAnswered;
    const bool notDone = outcome.state == LineState::kNotQueried;
    lines.push_back(BatchLineResult{std::move(batch.lines[i]), outcome.result.figure, done,
                                    notDone ? NotDoneFigure() : outcome.result.reason, outcome.at});
  }
  const BatchProgress progress = batch.Progress();
  const bool retry = batch.retry();
  // What was answered now: the history keeps it (failures included); the
  // lines never sent were not queried.
  std::vector<FinishedQuery> queries;
  for (const BatchLineResult& line : lines) {
    if (!line.done) continue;
    queries.push_back(FinishedQuery{line.line.input, line.line.sku, line.figure, line.failure, line.queriedAt});
  }
  if (retry) {
    for (std::size_t i = 0; i < lines.size(); ++i) lastBatch_[batch.retryOf[i]] = std::move(lines[i]);
  } else {
    lastBatch_ = std::move(lines);
  }
  lastRows_ = std::move(batch.rows);
  lastStoppedByLogin_ = sender.loginExpired();
  // The status counts the whole batch, a retry's earlier answers included.
  int succeeded = 0, failed = 0, withoutSku = 0, notDone = 0;
  for (const BatchLineResult& line : lastBatch_) {
    ++(line.figure ? succeeded : line.done ? failed : line.line.sku.empty() ? withoutSku : notDone);
  }
  FailureSide side = FailureSide::kNone;
  for (const LineOutcome& line : sender.lines()) {
    if (line.result.side != FailureSide::kNone && (side == FailureSide::kNone || line.result.side < side))
      side = line.result.side;
  }
  const Text status = BatchStatus(succeeded, failed, withoutSku, notDone, sender.loginExpired(), batch.stopping, side);
  // Usually called from inside the sender, which notices it is gone.
  batch_.reset();
  if (retry) {
    Text results;
    for (const BatchLineResult& line : lastBatch_) {
      if (!results.empty()) results += "\r\n";
      results += line.figure             ? Text(std::to_string(*line.figure))
                 : line.done             ? FailedFigure()
                 : line.line.sku.empty() ? NoSkuReason()
                                         : NotDoneFigure();
    }
    controls_.SetText(QueryControl::kBatchResults, results);
  }
  controls_.SetClipboardText(controls_.GetText(QueryControl::kBatchResults));
  controls_.SetText(QueryControl::kStatus, status + DateTimeText(controls_.Now()));
  controls_.ShowBatchProgress(progress);
  controls_.ShowBatchRunning(false);
  Record(std::move(queries));
}

void QueryCommands::Record(std::vector<FinishedQuery> queries) {
  if (!recorder_ || queries.empty()) return;
  LifeToken::Witness alive = life_.Watch();
  recorder_->Record(std::move(queries), [this, alive](Text note) {
    if (alive.OwnerAlive()) ShowHistoryNote(note);
  });
}

void QueryCommands::ShowHistoryNote(const Text& note) {
  // The note belongs to the status the query ended with; it is added to
  // whatever the line shows by now rather than replacing newer news.
  if (note.empty()) return;
  controls_.KeepNote(note);
}

void QueryCommands::FailBatchForMemory() {
  // Freeing the batch first (its sender cancels what is out) gives back the
  // memory the messages below need.
  batch_.reset();
  lastBatch_.clear();
  lastRows_.clear();
  controls_.SetText(QueryControl::kStatus,
                    FailureStatus() + OutOfMemoryReason() + " - " + DateTimeText(controls_.Now()));
  controls_.ShowBatchRunning(false);
}

void QueryCommands::Clear() {
  // Nothing still out may write into the emptied controls later.
  const bool singleWasOut = singleRunning();
  const bool batchWasRunning = batchRunning();
  CancelAll();
  if (singleWasOut) controls_.ShowSingleRunning(false);
  if (batchWasRunning) controls_.ShowBatchRunning(false);
  // What was cleared is not gone back to.
  lastRows_.clear();
  lastStoppedByLogin_ = false;
  controls_.ShowBatchRows({});
  controls_.SetText(QueryControl::kSingleInput, Text());
  controls_.SetText(QueryControl::kBatchInput, Text());
  controls_.SetText(QueryControl::kBatchResults, Text());
  controls_.SetText(QueryControl::kSingleFigure, Utf8ToGbk("月销"));
  controls_.SetText(QueryControl::kStatus, Utf8ToGbk("已清空，请在下面输入SKU或者PC商品链接"));
}

void QueryCommands::AppendResultLine(const Text& result) {
  if (controls_.GetText(QueryControl::kBatchResults).empty()) {
    controls_.SetText(QueryControl::kBatchResults, result);
  } else {
    controls_.AppendText(QueryControl::kBatchResults, "\r\n" + result);
  }
}

}  // namespace jdsales
