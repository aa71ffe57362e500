// The AsyncEstimator of the program: estimate requests through the request
// engine, several in flight, their replies decoded as RequestEstimate's are
// and read for their figure on the engine's reader thread.
#pragma once

#include <functional>

#include "http/request_engine.h"
#include "platform/settings.h"
#include "query/async_estimator.h"
#include "query/estimate_plan.h"

namespace jdsales {

class MultiEstimator : public AsyncEstimator {
 public:
  // The login cookies as they are when a request starts.
  using CookieSource = std::function<Text()>;
  // The way out as it is when a request starts; none: the environment's.
  using ProxySource = std::function<HttpProxy()>;

  MultiEstimator(Settings settings, CookieSource cookies, RequestEngine::Post post, RequestEngineOptions options = {},
                 EstimateBounds bounds = {}, ProxySource proxy = {});

  EstimateId Start(std::string_view sku, Done done) override;
  void Cancel(EstimateId id) override;
  void CancelAll() override;

 private:
  Settings settings_;
  CookieSource cookies_;
  ProxySource proxy_;
  EstimateBounds bounds_;
  RequestEngine engine_;
};

}  // namespace jdsales
