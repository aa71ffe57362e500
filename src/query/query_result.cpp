#include "query/query_result.h"

#include <string>

#include "json/document/json_document.h"
#include "query/failure_reason.h"
#include "query/login_expiry.h"

namespace jdsales {
namespace {

// The number at data.totalUV; nothing when the path is missing or holds
// something other than a number (a real 0 is a figure).
std::optional<std::int64_t> FigureOf(std::string_view reply) {
  constexpr std::string_view kPath = "data.totalUV";
  JsonDocument document;
  if (!document.CreateFromText(reply)) return std::nullopt;
  const JsonType type = document.TypeAt(kPath);
  if (type != JsonType::kInteger && type != JsonType::kReal) return std::nullopt;
  return document.GetInt64(kPath);
}

}  // namespace

ProductQueryResult InterpretEstimate(const Text& reply, const EstimateOutcome& outcome) {
  ProductQueryResult result;
  if (MeansLoginExpired(outcome, reply)) {
    result.loginExpired = true;
    result.reason = Utf8ToGbk("登录已过期，请重新登录");
    return result;
  }
  if (outcome.failure == EstimateFailure::kNone) result.figure = FigureOf(reply);
  if (!result.figure) {
    result.reason = EstimateFailureText(outcome);
    result.side = EstimateFailureSide(outcome);
  }
  return result;
}

}  // namespace jdsales
