// Which estimate replies mean that the saved login is no longer accepted.
#pragma once

#include <string_view>

#include "query/estimate_request.h"

namespace jdsales {

// True when the platform's reply says the saved login has expired:
//  - the status is 401 (not authenticated) or 403 (refused), whatever the body;
//  - or a 2xx reply is an HTML page where JSON was expected: the platform
//    answers a request with stale cookies by sending its login page. Told by
//    a text/html Content-Type, or, when the type says nothing useful, by a
//    body whose first non-blank byte is '<';
//  - or a redirect (never followed) whose Location leads to a login page:
//    the other way the platform answers stale cookies.
// No reply at all, other error statuses and undecodable bodies are other
// failures, not an expired login.
bool MeansLoginExpired(const EstimateOutcome& outcome, std::string_view replyText);

}  // namespace jdsales
