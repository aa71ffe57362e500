// The audience estimate as the batch and the single query use it: requests
// that run while the window stays responsive, completing later on the thread
// that owns the window's main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/text.h"
#include "query/estimate_request.h"

namespace jdsales {

using EstimateId = std::uint64_t;

class AsyncEstimator {
 public:
  // The reply text (GBK, empty when there is none) and what happened.
  using Done = std::function<void(Text reply, EstimateOutcome outcome)>;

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
