#include "app/idle_estimator.h"

#include <glibmm/main.h>

#include <algorithm>
#include <utility>

namespace jdsales {

IdleEstimator::~IdleEstimator() { idle_.disconnect(); }

EstimateId IdleEstimator::Start(std::string_view sku, Done done) {
  const EstimateId id = nextId_++;
  waiting_.push_back(Request{id, std::string(sku), std::move(done)});
  if (!idle_.connected()) idle_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &IdleEstimator::RunOne));
  return id;
}

void IdleEstimator::Cancel(EstimateId id) {
  std::erase_if(waiting_, [id](const Request& request) { return request.id == id; });
}

void IdleEstimator::CancelAll() { waiting_.clear(); }

bool IdleEstimator::RunOne() {
  if (waiting_.empty()) return false;
  Request request = std::move(waiting_.front());
  waiting_.pop_front();
  EstimateOutcome outcome;
  Text reply = estimator_.Estimate(request.sku, outcome);
  // The answer may start new requests (they join the queue) or cancel the
  // rest; the source stays while anything waits.
  request.done(std::move(reply), outcome);
  if (waiting_.empty()) {
    idle_ = sigc::connection();
    return false;
  }
  return true;
}

}  // namespace jdsales
