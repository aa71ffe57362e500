// One estimate at a time, waited for: the sequential yardstick the batch
// benchmark measures the request engine against.
#pragma once

#include <string_view>
#include <utility>

#include "platform/settings.h"
#include "platform/text.h"
#include "query/estimate_request.h"

namespace jdsales {

class Estimator {
 public:
  virtual ~Estimator() = default;
  // The reply text (GBK) for `sku`, empty when there is none; `outcome` says
  // what happened.
  virtual Text Estimate(std::string_view sku, EstimateOutcome& outcome) = 0;
};

// The real one: RequestEstimate with the saved login cookies as they are at
// the moment of each request (a login captured during a batch counts from the
// next line on).
class WebEstimator : public Estimator {
 public:
  // `savedCookie` is the program-wide login cookie text; it must outlive this.
  WebEstimator(Settings settings, const Text& savedCookie)
      : settings_(std::move(settings)), savedCookie_(savedCookie) {}

  Text Estimate(std::string_view sku, EstimateOutcome& outcome) override {
    return RequestEstimate(settings_, sku, savedCookie_, &outcome);
  }

 private:
  Settings settings_;
  const Text& savedCookie_;
};

}  // namespace jdsales
