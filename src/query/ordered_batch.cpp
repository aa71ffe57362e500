/*
 * Sends SKUs through an asynchronous estimator and hands the outcomes on in input order, whatever
 * order the answers take. SendLines moves nextToSend_ forward while inFlight_ has room;
 * WriteReadyLines moves nextToWrite_ over lines that have an outcome. OnDone ties them together,
 * refilling first and writing after. SetSent must come before Start if the first requests are to
 * be reported.
 */
#include "query/ordered_batch.h"

#include <algorithm>
#include <new>

#include "query/failure_reason.h"

namespace jdsales {

Text NotQueriedReason() { return Utf8ToGbk("未查询"); }

OrderedBatch::OrderedBatch(AsyncEstimator& estimator, std::vector<Text> skus, std::size_t limit, Write write,
                           Answered answered, OutOfMemory outOfMemory)
    : estimator_(estimator),
      limit_(std::max<std::size_t>(limit, 1)),
      write_(std::move(write)),
      onAnswered_(std::move(answered)),
      outOfMemory_(std::move(outOfMemory)) {
  lines_.resize(skus.size());
  const auto now = std::chrono::system_clock::now();
  for (std::size_t i = 0; i < skus.size(); ++i) {
    LineOutcome& line = lines_[i];
    line.result.sku = std::move(skus[i]);
    if (!line.result.sku.empty()) continue;
    // An empty SKU would only be refused as a bad request.
    line.state = LineState::kNoSku;
    line.result.reason = NoSkuReason();
    line.at = now;
    ++withoutSku_;
  }
}

OrderedBatch::~OrderedBatch() {
  for (const auto& [index, id] : inFlight_) estimator_.Cancel(id);
}

void OrderedBatch::Start() {
  SendLines();
  // Nothing to send (no lines) ends here, as nothing will come back.
  if (inFlight_.empty()) {
    GiveUpUnanswered();
  } else {
    WriteReadyLines();  // the lines without a SKU at the top
  }
}

void OrderedBatch::SendLines() {
  while (!loginExpired_ && nextToSend_ < lines_.size() && inFlight_.size() < limit_) {
    const std::size_t index = nextToSend_++;
    if (lines_[index].state != LineState::kWaiting) continue;
    LifeToken::Witness alive = life_.Watch();
    // The id is stored once Start has returned, so the answer must come later, not from inside
    // that call.
    inFlight_[index] =
        estimator_.Start(lines_[index].result.sku, [this, index, alive](ProductQueryResult result, EstimateOutcome) {
          try {
            OnDone(index, std::move(result));
          } catch (const std::bad_alloc&) {
            if (!alive.OwnerAlive() || !outOfMemory_) throw;
            outOfMemory_();
          }
        });
    if (sent_) sent_(index);
  }
}

void OrderedBatch::OnDone(std::size_t index, ProductQueryResult result) {
  inFlight_.erase(index);
  LineOutcome& line = lines_[index];
  // The line's own SKU is put into the result first, as the next statement overwrites the whole
  // line.result.
  result.sku = std::move(line.result.sku);
  line.result = std::move(result);
  line.state = LineState::kAnswered;
  line.at = std::chrono::system_clock::now();
  ++answered_;
  // Every further request would be refused the same way: none is sent.
  if (line.result.loginExpired) loginExpired_ = true;
  LifeToken::Witness alive = life_.Watch();
  if (onAnswered_) onAnswered_(index, line);
  if (!alive.OwnerAlive()) return;
  SendLines();
  // True only after an expired login, since SendLines otherwise leaves requests out or no lines
  // unsent. With three out, the other two may still answer before the rest is given up.
  if (inFlight_.empty() && nextToSend_ < lines_.size()) {
    GiveUpUnanswered();
  } else {
    WriteReadyLines();
  }
}

void OrderedBatch::Interrupt() {
  for (const auto& [index, id] : inFlight_) estimator_.Cancel(id);
  inFlight_.clear();
  GiveUpUnanswered();
}

void OrderedBatch::GiveUpUnanswered() {
  const auto now = std::chrono::system_clock::now();
  for (LineOutcome& line : lines_) {
    if (line.state != LineState::kWaiting) continue;
    line.state = LineState::kNotQueried;
    line.result.reason = NotQueriedReason();
    line.at = now;
    ++notQueried_;
  }
  // Set before writing, because a write callback may destroy the batch.
  nextToSend_ = lines_.size();
  WriteReadyLines();
}

void OrderedBatch::WriteReadyLines() {
  LifeToken::Witness alive = life_.Watch();
  while (nextToWrite_ < lines_.size() && lines_[nextToWrite_].state != LineState::kWaiting) {
    const std::size_t index = nextToWrite_++;
    write_(index, lines_[index]);
    if (!alive.OwnerAlive()) return;
  }
}

}  // namespace jdsales
