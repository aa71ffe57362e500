// A batch's lines sent through an estimator with up to N requests out at
// once, their outcomes handed on in input order: a line is passed on once
// every line above it has been. Once a reply says the login is no longer
// accepted, nothing further is sent and the lines not sent are given up. A
// line without a SKU is never sent: it names no product.
// The query window and the command-line tool both run their batches on it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/life_token.h"
#include "platform/text.h"
#include "query/async_estimator.h"
#include "query/query_result.h"

namespace jdsales {

enum class LineState {
  kWaiting,     // not sent yet, or out
  kAnswered,    // an answer came (a failure counts)
  kNotQueried,  // never sent, or cancelled while out
  kNoSku,       // names no product, so nothing was sent
};

struct LineOutcome {
  ProductQueryResult result;  // the SKU always; the figure or the reason (GBK)
  LineState state = LineState::kWaiting;
  std::chrono::system_clock::time_point at{};  // when it was answered or given up
};

class OrderedBatch {
 public:
  // Called in input order, once per line, when the line and every line
  // above it have an outcome.
  using Write = std::function<void(std::size_t index, const LineOutcome& line)>;
  // Called as each answer comes, in the order they come.
  using Answered = std::function<void(std::size_t index, const LineOutcome& line)>;
  // Memory ran out while an answer was handled; the batch is in no state to
  // go on, and the owner ends it (destroying it is fine).
  using OutOfMemory = std::function<void()>;

  // `skus` (GBK, as extracted from the lines) are sent in their order, the
  // empty ones not at all; `limit` is held to at least 1. `estimator` must outlive this. Without
  // `outOfMemory`, std::bad_alloc goes on to the estimator's caller.
  OrderedBatch(AsyncEstimator& estimator, std::vector<Text> skus, std::size_t limit, Write write, Answered answered,
               OutOfMemory outOfMemory = {});
  // Cancels what is still out.
  ~OrderedBatch();
  OrderedBatch(const OrderedBatch&) = delete;
  OrderedBatch& operator=(const OrderedBatch&) = delete;

  // Told as each line's request goes out (the window shows it as running).
  using Sent = std::function<void(std::size_t index)>;
  void SetSent(Sent sent) { sent_ = std::move(sent); }

  void Start();
  // Sends nothing more and cancels what is out; every line without an
  // answer is marked not queried and written.
  void Interrupt();

  // The callbacks may destroy the batch; it then does nothing more.
  bool finished() const { return nextToWrite_ == lines_.size(); }
  bool loginExpired() const { return loginExpired_; }
  std::size_t answered() const { return answered_; }
  std::size_t notQueried() const { return notQueried_; }
  std::size_t withoutSku() const { return withoutSku_; }
  const std::vector<LineOutcome>& lines() const { return lines_; }

 private:
  void SendLines();
  void OnDone(std::size_t index, ProductQueryResult result);
  void WriteReadyLines();
  void GiveUpUnanswered();

  AsyncEstimator& estimator_;
  std::vector<LineOutcome> lines_;
  std::size_t limit_;
  Write write_;
  Answered onAnswered_;
  OutOfMemory outOfMemory_;
  Sent sent_;
  std::size_t nextToSend_ = 0;
  std::size_t nextToWrite_ = 0;
  std::size_t answered_ = 0;
  std::size_t notQueried_ = 0;
  std::size_t withoutSku_ = 0;
  std::map<std::size_t, EstimateId> inFlight_;  // by line index
  bool loginExpired_ = false;
  // Expires with the batch: a callback that destroyed it is noticed.
  LifeToken life_;
};

// The reason shown for a line that was never asked about.
Text NotQueriedReason();

}  // namespace jdsales
