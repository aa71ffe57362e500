// What one product's query comes to, for the window and the command-line
// tool alike: the SKU found in the input, and the figure or the reason there
// is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/text.h"
#include "query/estimate_request.h"
#include "query/failure_reason.h"

namespace jdsales {

struct ProductQueryResult {
  Text sku;  // GBK; empty when the input held none
  std::optional<std::int64_t> figure;
  bool loginExpired = false;
  Text reason;                            // GBK, for the user; empty on success
  FailureSide side = FailureSide::kNone;  // whose trouble the failure is
};

// The figure at data.totalUV of `reply` (GBK), or why there is none in the
// window's words; `sku` is left empty.
ProductQueryResult InterpretEstimate(const Text& reply, const EstimateOutcome& outcome);

}  // namespace jdsales
