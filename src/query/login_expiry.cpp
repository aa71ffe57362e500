/*
 * Decides whether a reply means an expired login, trying status, redirect, content type and body
 * in that order.
 */
#include "query/login_expiry.h"

namespace jdsales {
namespace {

bool StartsLikeMarkup(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<';
}

}  // namespace

bool MeansLoginExpired(const EstimateOutcome& outcome, std::string_view replyText) {
  if (outcome.httpStatus == 401 || outcome.httpStatus == 403) return true;
  if (outcome.failure == EstimateFailure::kRedirected)
    return FindTextIgnoreCase(outcome.redirectTarget, "login") != npos;
  if (outcome.failure != EstimateFailure::kNone) return false;
  // Position 0 is required, so parameters such as a charset may follow the type.
  if (FindTextIgnoreCase(outcome.contentType, "text/html") == 0) return true;
  if (FindTextIgnoreCase(outcome.contentType, "json") != npos) return false;
  return StartsLikeMarkup(replyText);
}

}  // namespace jdsales
