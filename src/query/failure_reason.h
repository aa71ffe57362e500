// The status-line text for why an estimate gave no figure (GBK).
#pragma once

#include "platform/text.h"
#include "query/estimate_request.h"

namespace jdsales {

// Each failure of the HTTP layer and of the reply's bounds has its own text.
Text EstimateFailureText(const EstimateOutcome& outcome);

// Whose trouble a failed estimate is, so the user knows whether to look at
// the machine's network, at the proxy, or to wait for the store. Ordered by
// weight: when a run meets several, the first of them is the one to mend.
enum class FailureSide {
  kNone,     // no failure, or none of these (a cancelled query)
  kNetwork,  // this machine has no way out: no name resolution, no route
  kProxy,    // the proxy refused or wants credentials
  kStore,    // the store refused, failed or answered wrongly
};
FailureSide EstimateFailureSide(const EstimateOutcome& outcome);

// One line for the end of a run in which queries failed on `side` (GBK);
// empty for kNone.
Text FailureSideAdvice(FailureSide side);

// For an input in which no SKU or product link was found: nothing was sent.
Text NoSkuReason();

}  // namespace jdsales
