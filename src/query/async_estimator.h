// The audience estimate as the batch and the single query use it: requests
// that run while the window stays responsive, completing later on the thread
// that owns the window's main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/text.h"
#include "query/estimate_request.h"
#include "query/query_result.h"

namespace jdsales {

using EstimateId = std::uint64_t;

class AsyncEstimator {
 public:
  // What the reply came to (InterpretEstimate's figure or reason; the SKU
  // left empty) and what happened. The reply itself is read before, off the
  // owner's thread, so a costly reply never holds up the window.
  using Done = std::function<void(ProductQueryResult result, EstimateOutcome outcome)>;

  virtual ~AsyncEstimator() = default;

  // Starts the estimate for `sku`. `done` runs exactly once, later, on the
  // owner's main loop, never from inside Start, unless the request is
  // cancelled first: then it never runs. The login cookies are read when the
  // request starts.
  virtual EstimateId Start(std::string_view sku, Done done) = 0;

  // Cancels one request (unknown or finished ids are ignored) or all of
  // them; no `done` of a cancelled request runs afterwards.
  virtual void Cancel(EstimateId id) = 0;
  virtual void CancelAll() = 0;
};

}  // namespace jdsales
