#pragma once

#include <string_view>

#include "platform/text.h"

namespace jdsales {

// The cookie pairs set by a reply, "; "-joined, from its header lines (CR LF
// separated). Only lines whose text before the first ": " is exactly
// "Set-Cookie" count; of each, the name=value part before the first ';' is
// kept, trimmed, attributes dropped.
Text CollectSetCookies(std::string_view responseHeaders);

}  // namespace jdsales
