#include "query/multi_estimator.h"

#include "query/estimate_request.h"

namespace jdsales {

MultiEstimator::MultiEstimator(Settings settings, CookieSource cookies, RequestEngine::Post post,
                               RequestEngineOptions options, EstimateBounds bounds)
    : settings_(std::move(settings)),
      cookies_(std::move(cookies)),
      bounds_(bounds),
      engine_(std::move(post), options) {}

EstimateId MultiEstimator::Start(std::string_view sku, Done done) {
  const Text cookies = cookies_ ? cookies_() : Text();
  HttpRequestSpec spec = EstimateRequestSpec(settings_, sku, cookies, bounds_);
  return engine_.Submit(std::move(spec), [done = std::move(done)](HttpReply reply) {
    EstimateOutcome outcome;
    Text text;
    if (reply.status == 0) {
      outcome.failure = EstimateFailure::kNoReply;
      outcome.transportFailure = reply.failure;
      outcome.transportError = std::move(reply.failureText);
    } else {
      Text headers;
      for (const std::string& line : reply.headerLines) {
        if (!headers.empty()) headers += "\r\n";
        headers += line;
      }
      text = DecodeEstimateReply(reply.status, headers, reply.body, outcome);
    }
    done(std::move(text), std::move(outcome));
  });
}

void MultiEstimator::Cancel(EstimateId id) { engine_.Cancel(id); }

void MultiEstimator::CancelAll() { engine_.CancelAll(); }

}  // namespace jdsales
