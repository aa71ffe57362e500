// One product's query as both the window and the command-line tool run it:
// the SKU found in the input, the estimate request, and the figure or the
// reason there is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/text.h"
#include "query/estimator.h"

namespace jdsales {

struct ProductQueryResult {
  Text sku;  // GBK; empty when the input held none
  std::optional<std::int64_t> figure;
  bool loginExpired = false;
  Text reason;  // GBK, for the user; empty on success
};

// The figure at data.totalUV of `reply` (GBK), or why there is none in the
// window's words; `sku` is left empty.
ProductQueryResult InterpretEstimate(const Text& reply, const EstimateOutcome& outcome);

// Finds the SKU `input` (GBK) names (SkuOfLine), asks `estimator` and reads
// the figure at data.totalUV of the reply, or tells why there is none, in the
// window's words. An input without a SKU is not sent.
ProductQueryResult QueryProduct(Estimator& estimator, std::string_view input, std::string_view productPageHost);

}  // namespace jdsales
