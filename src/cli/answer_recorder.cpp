#include "cli/answer_recorder.h"

#include <algorithm>

namespace jdsales::cli {

AnswerRecorder::AnswerRecorder(history::HistoryStore& store, ClosureLoop& loop) : store_(store), loop_(loop) {}

AnswerRecorder::~AnswerRecorder() {
  if (timer_) loop_.Cancel(*timer_);
}

void AnswerRecorder::Add(history::QueryRecord record) {
  if (record.sku.empty()) return;
  waiting_.push_back(std::move(record));
  // While saves fail, only the retry timer tries again.
  if (retryWait_.count() > 0) return;
  // Saved from a timer rather than here: the answer's caller sends the
  // next request first, so the save overlaps the network's wait.
  if (waiting_.size() >= kRecordAnswers) {
    SaveIn(std::chrono::milliseconds(0));
  } else if (!timer_) {
    SaveIn(kRecordInterval);
  }
}

void AnswerRecorder::SaveIn(std::chrono::milliseconds delay) {
  if (timer_) loop_.Cancel(*timer_);
  timer_ = loop_.After(delay, [this] {
    timer_.reset();
    Save();
  });
}

void AnswerRecorder::Finish() {
  if (!waiting_.empty()) Save();
  // No try after this one: the run is over.
  if (timer_) loop_.Cancel(*timer_);
  timer_.reset();
}

void AnswerRecorder::Save() {
  const history::Error error = store_.RecordBatch(waiting_);
  if (!error || error.code == history::ErrorCode::kInvalidInput) {
    // The store keeps the rest of a batch whose SKU it refused.
    std::size_t refused = 0;
    if (error) {
      refused = static_cast<std::size_t>(std::count_if(
          waiting_.begin(), waiting_.end(), [](const auto& r) { return r.sku.size() > history::kMaxSkuBytes; }));
      refused_ += refused;
      refusal_ = error;
    }
    recorded_ += waiting_.size() - refused;
    waiting_.clear();
    failure_ = {};
    retryWait_ = std::chrono::milliseconds(0);
    return;
  }
  failure_ = error;
  retryWait_ = retryWait_.count() == 0 ? kRecordInterval : std::min(retryWait_ * 2, kRecordRetryLimit);
  SaveIn(retryWait_);
}

}  // namespace jdsales::cli
