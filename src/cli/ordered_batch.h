// The run's inputs sent through an estimator with up to N requests out at
// once, their outcomes handed on in input order: an input is passed on
// once every input above it has been.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "platform/text.h"
#include "query/async_estimator.h"
#include "query/query_result.h"

namespace jdsales::cli {

enum class LineState {
  kWaiting,     // not sent yet, or out
  kAnswered,    // an answer came (a failure counts)
  kNotQueried,  // never sent, or cancelled while out
};

struct LineOutcome {
  ProductQueryResult result;  // the SKU always; the figure or the reason (GBK)
  LineState state = LineState::kWaiting;
  std::chrono::system_clock::time_point at{};  // when it was answered or given up
};

class OrderedBatch {
 public:
  // Called in input order, once per input.
  using Write = std::function<void(std::size_t index, const LineOutcome& line)>;
  // How many inputs have an outcome, of how many.
  using Progress = std::function<void(std::size_t answered, std::size_t total)>;

  // `skus` (GBK, as extracted from the inputs) are sent in their order;
  // `limit` is held to at least 1. `estimator` must outlive this.
  OrderedBatch(AsyncEstimator& estimator, std::vector<Text> skus, std::size_t limit, Write write, Progress progress);
  // Cancels what is still out.
  ~OrderedBatch();
  OrderedBatch(const OrderedBatch&) = delete;
  OrderedBatch& operator=(const OrderedBatch&) = delete;

  void Start();
  // Sends nothing more and cancels what is out; every input without an
  // answer is marked not queried and written.
  void Interrupt();

  bool finished() const { return nextToWrite_ == lines_.size(); }
  bool loginExpired() const { return loginExpired_; }
  std::size_t notQueried() const { return notQueried_; }
  const std::vector<LineOutcome>& lines() const { return lines_; }

 private:
  void SendLines();
  void OnDone(std::size_t index, const Text& reply, const EstimateOutcome& outcome);
  void WriteReadyLines();
  void GiveUpUnanswered();

  AsyncEstimator& estimator_;
  std::vector<LineOutcome> lines_;
  std::size_t limit_;
  Write write_;
  Progress progress_;
  std::size_t nextToSend_ = 0;
  std::size_t nextToWrite_ = 0;
  std::size_t answered_ = 0;
  std::size_t notQueried_ = 0;
  std::map<std::size_t, EstimateId> inFlight_;  // by line index
  bool loginExpired_ = false;
};

// The reason shown for an input that was never asked about.
Text NotQueriedReason();

}  // namespace jdsales::cli
