// The estimate request as one HttpRequestPlan for the request engine: the
// same URL, body and header lines in the same order as RequestEstimate sends
// through WebRequest, with the engine's bounds.
#pragma once

#include <string_view>

#include "platform/http_plan.h"
#include "platform/settings.h"

namespace jdsales {

// Per-phase timeouts as RequestEstimate's (`timeoutSeconds` 0: 15 s), and
// the bounds of HttpLimits a real reply never comes near.
struct EstimateBounds {
  int timeoutSeconds = 0;
  HttpLimits limits{
      .deadlineMs = 30000, .lowSpeedBytesPerSec = 256, .lowSpeedWindowMs = 5000, .maxBodyBytes = std::size_t{4} << 20};
};

// `wayOut`: the proxy the program's browser uses; the environment's where
// there are no desktop settings.
HttpRequestPlan EstimateRequestPlan(const Settings& settings, std::string_view sku, std::string_view cookieText,
                                    const EstimateBounds& bounds = {},
                                    const HttpProxy& wayOut = HttpProxy::FromEnvironment());

}  // namespace jdsales
