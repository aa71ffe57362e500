/*
 * Replaces the window and the estimate requests, so that a test can run queries on its own thread
 * without a network. Writes to a control change a map of GBK texts and add a UTF-8 line to a log,
 * which together show the final state and the order of the writes. Start only files a request
 * away; a later Answer takes it out, picks its reply, interprets that as GBK text and runs the
 * stored callback, which may start the next request. The functions at the end build the replies a
 * test scripts.
 */
#include "query/fake_query_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

namespace jdsales::test {
namespace {

const char* ControlName(QueryControl control) {
  switch (control) {
    case QueryControl::kSingleInput:
      return "single input";
    case QueryControl::kSingleFigure:
      return "figure";
    case QueryControl::kStatus:
      return "status";
    case QueryControl::kBatchInput:
      return "batch input";
    case QueryControl::kBatchResults:
      return "results";
  }
  return "?";
}

}  // namespace

FakeQueryWindow::FakeQueryWindow() {
  // Utf8Text reads with at(), which throws for a missing key, so all five controls need an entry
  // from the start.
  for (QueryControl c : {QueryControl::kSingleInput, QueryControl::kSingleFigure, QueryControl::kStatus,
                         QueryControl::kBatchInput, QueryControl::kBatchResults}) {
    texts[c] = Text();
  }
}

Text FakeQueryWindow::GetText(QueryControl control) { return texts[control]; }

void FakeQueryWindow::SetText(QueryControl control, const Text& text) {
  texts[control] = text;
  log.push_back(std::string("set ") + ControlName(control) + ": " + GbkToUtf8(text));
}

void FakeQueryWindow::AppendText(QueryControl control, const Text& text) {
  texts[control] += text;
  log.push_back(std::string("append ") + ControlName(control) + ": " + GbkToUtf8(text));
}

void FakeQueryWindow::SetClipboardText(const Text& text) {
  clipboard = GbkToUtf8(text);
  log.push_back("clipboard: " + *clipboard);
}

void FakeQueryWindow::NotifyLoginExpired() {
  ++loginExpiredCount;
  log.push_back("login expired");
}

void FakeQueryWindow::ShowBatchRunning(bool running) {
  batchRunning = running;
  // ShowBatchProgress expects done not to fall. Without this reset, a batch that ended at 6 done
  // would make the first report of the next one fail. The numbers stay after the end for the test
  // to read.
  if (running) progress = BatchProgress{};
  log.push_back(std::string("batch running: ") + (running ? "1" : "0"));
}

void FakeQueryWindow::ShowBatchProgress(const BatchProgress& shown) {
  EXPECT_LE(shown.done, shown.total);
  EXPECT_LE(shown.failed, shown.done);
  EXPECT_GE(shown.done, progress.done) << "progress went back";
  progress = shown;
}

void FakeQueryWindow::ShowSingleRunning(bool running) {
  singleRunning = running;
  log.push_back(std::string("single running: ") + (running ? "1" : "0"));
}

std::string FakeQueryWindow::Utf8Text(QueryControl control) const { return GbkToUtf8(texts.at(control)); }

// Leaves no log entry, so a test's own set-up does not mix with the writes it checks.
void FakeQueryWindow::SetUtf8Text(QueryControl control, const std::string& utf8) { texts[control] = Utf8ToGbk(utf8); }

EstimateId FakeAsyncEstimator::Start(std::string_view sku, Done done) {
  // Thrown before anything changes: a failed start uses up no id and leaves no SKU in startedSkus.
  if (failToStart) throw std::bad_alloc();
  const EstimateId id = nextId_++;
  startedSkus.emplace_back(sku);
  out_[id] = Request{std::string(sku), std::move(done)};
  mostOut = std::max(mostOut, out_.size());
  return id;
}

void FakeAsyncEstimator::Cancel(EstimateId id) {
  // An id that was answered or cancelled before is no longer in out_, so it is not recorded a
  // second time.
  if (out_.erase(id) > 0) cancelled.push_back(id);
}

void FakeAsyncEstimator::CancelAll() {
  for (const auto& [id, request] : out_) cancelled.push_back(id);
  out_.clear();
}

bool FakeAsyncEstimator::Answer(const std::string& skuWanted) {
  const std::string sku = skuWanted;  // may name the request's own text, moved below
  // Ids only grow and the map is sorted by id, so the first match is the oldest request for this
  // SKU.
  auto it = std::find_if(out_.begin(), out_.end(), [&](const auto& entry) { return entry.second.sku == sku; });
  if (it == out_.end()) return false;
  // The callback may call Start or CancelAll, which change out_, so the request is moved out and
  // erased before it runs.
  Request request = std::move(it->second);
  out_.erase(it);
  auto scripted = replies.find(sku);
  const Reply reply = scripted != replies.end() ? scripted->second : Figure(sku);
  // As the real one: the request is finished before its answer runs.
  request.done(InterpretEstimate(Utf8ToGbk(reply.utf8Text), reply.outcome), reply.outcome);
  return true;
}

void FakeAsyncEstimator::AnswerAllNewestFirst() {
  while (!out_.empty()) Answer(std::prev(out_.end())->second.sku);
}

std::vector<std::string> FakeAsyncEstimator::outstandingSkus() const {
  std::vector<std::string> skus;
  for (const auto& [id, request] : out_) skus.push_back(request.sku);
  return skus;
}

Reply Figure(const std::string& number) {
  Reply reply;
  // The number goes in unquoted, so the caller chooses the JSON type: "-12" gives a number, "null"
  // a null, "\"many\"" a string.
  reply.utf8Text = R"({"code":0,"msg":"成功","data":{"totalUV":)" + number + "}}";
  reply.outcome.httpStatus = 200;
  reply.outcome.contentType = "application/json;charset=UTF-8";
  return reply;
}

Reply NoReply(HttpFailure failure) {
  Reply reply;
  reply.outcome.failure = EstimateFailure::kNoReply;
  // The detail text is for logs: it says nothing the reason does not.
  reply.outcome.transportError = "some libcurl message";
  reply.outcome.transportFailure = failure;
  return reply;
}

Reply Status(int status, const std::string& utf8Body) {
  Reply reply;
  reply.utf8Text = utf8Body;
  reply.outcome.failure = EstimateFailure::kHttpStatus;
  reply.outcome.httpStatus = status;
  reply.outcome.contentType = "application/json;charset=UTF-8";
  return reply;
}

Reply HtmlPage() {
  Reply reply;
  reply.utf8Text = "<!DOCTYPE html><html><title>京东商家登录</title></html>";
  // The status is 200 and no failure is set, so only the content type and the body show that this
  // is no figure.
  reply.outcome.httpStatus = 200;
  reply.outcome.contentType = "text/html;charset=utf-8";
  return reply;
}

}  // namespace jdsales::test
