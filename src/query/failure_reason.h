// The status-line text for why an estimate gave no figure (GBK).
#pragma once

#include "platform/text.h"
#include "query/estimate_request.h"

namespace jdsales {

// Each failure of the HTTP layer and of the reply's bounds has its own text.
Text EstimateFailureText(const EstimateOutcome& outcome);

// For an input in which no SKU or product link was found: nothing was sent.
Text NoSkuReason();

}  // namespace jdsales
