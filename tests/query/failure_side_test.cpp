// Whose trouble a failed estimate is, and the line that tells the user (the
// texts of each failure are checked with the query window's commands).
#include <gtest/gtest.h>

#include <set>

#include "query/failure_reason.h"

namespace jdsales {
namespace {

EstimateOutcome NoReply(HttpFailure failure) {
  EstimateOutcome outcome;
  outcome.failure = EstimateFailure::kNoReply;
  outcome.transportFailure = failure;
  return outcome;
}

TEST(FailureSide, TheNetworkTheProxyAndTheStoreAreToldApart) {
  struct Case {
    EstimateOutcome outcome;
    FailureSide side;
  };
  EstimateOutcome status;
  status.failure = EstimateFailure::kHttpStatus;
  status.httpStatus = 502;
  const Case cases[] = {
      {NoReply(HttpFailure::kNoNetwork), FailureSide::kNetwork},
      {NoReply(HttpFailure::kProxyAuth), FailureSide::kProxy},
      {NoReply(HttpFailure::kProxyRefused), FailureSide::kProxy},
      {NoReply(HttpFailure::kConnect), FailureSide::kStore},
      {NoReply(HttpFailure::kTimeout), FailureSide::kStore},
      {NoReply(HttpFailure::kCancelled), FailureSide::kNone},
      {status, FailureSide::kStore},
      {EstimateOutcome{}, FailureSide::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EstimateFailureSide(c.outcome), c.side) << GbkToUtf8(EstimateFailureText(c.outcome));

  std::set<Text> advice;
  for (FailureSide s : {FailureSide::kNetwork, FailureSide::kProxy, FailureSide::kStore})
    advice.insert(FailureSideAdvice(s));
  EXPECT_EQ(advice.size(), 3u);
  EXPECT_TRUE(FailureSideAdvice(FailureSide::kNone).empty());
}

}  // namespace
}  // namespace jdsales
