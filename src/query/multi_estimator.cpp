#include "query/multi_estimator.h"

#include <memory>
#include <new>

#include "query/estimate_request.h"

namespace jdsales {
namespace {

// What one reply came to.
struct Answer {
  ProductQueryResult result;
  EstimateOutcome outcome;
  bool outOfMemory = false;
};

// The reply decoded as RequestEstimate's is, and its figure read; runs on
// the engine's reader thread.
Answer ReadEstimateReply(HttpReply reply) noexcept {
  Answer answer;
  try {
    Text text;
    if (reply.status == 0) {
      answer.outcome.failure = EstimateFailure::kNoReply;
      answer.outcome.transportFailure = reply.failure;
      answer.outcome.transportError = std::move(reply.failureText);
    } else {
      Text headers;
      for (const std::string& line : reply.headerLines) {
        if (!headers.empty()) headers += "\r\n";
        headers += line;
      }
      text = DecodeEstimateReply(reply.status, headers, reply.body, answer.outcome);
    }
    answer.result = InterpretEstimate(text, answer.outcome);
  } catch (const std::bad_alloc&) {
    answer = Answer{};
    answer.outOfMemory = true;
  }
  return answer;
}

}  // namespace

MultiEstimator::MultiEstimator(Settings settings, CookieSource cookies, RequestEngine::Post post,
                               RequestEngineOptions options, EstimateBounds bounds, ProxySource proxy)
    : settings_(std::move(settings)),
      cookies_(std::move(cookies)),
      proxy_(std::move(proxy)),
      bounds_(bounds),
      engine_(std::move(post), options) {}

EstimateId MultiEstimator::Start(std::string_view sku, Done done) {
  const Text cookies = cookies_ ? cookies_() : Text();
  HttpRequestPlan plan =
      EstimateRequestPlan(settings_, sku, cookies, bounds_, proxy_ ? proxy_() : HttpProxy::FromEnvironment());
  // Made on the reader thread, handed over on the owner's: the post between
  // the two orders them.
  auto answer = std::make_shared<Answer>();
  return engine_.Submit(
      std::move(plan), [answer](HttpReply reply) { *answer = ReadEstimateReply(std::move(reply)); },
      [answer, done = std::move(done)] {
        // Memory ran out while the reply was read: the owner's handling of
        // std::bad_alloc takes over, as if it had run out here.
        if (answer->outOfMemory) throw std::bad_alloc();
        done(std::move(answer->result), std::move(answer->outcome));
      });
}

void MultiEstimator::Cancel(EstimateId id) { engine_.Cancel(id); }

void MultiEstimator::CancelAll() { engine_.CancelAll(); }

}  // namespace jdsales
