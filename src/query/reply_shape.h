// A bounded look at a reply's JSON text before it is parsed: a real estimate
// reply is a small, shallow object, and a parser given megabytes of nested
// brackets or colliding member names spends memory and time without bound.
#pragma once

#include <cstddef>
#include <string_view>

namespace jdsales {

struct ReplyShapeLimits {
  std::size_t maxBytes = std::size_t{1} << 20;
  int maxDepth = 64;  // arrays and objects inside one another
};

enum class ReplyShape {
  kFits,
  kTooLong,  // more bytes than maxBytes
  kTooDeep,  // nested deeper than maxDepth
};

// One pass over the text, brackets inside strings not counted. It does not
// check that the text is JSON: the parser does that, once the text fits.
ReplyShape CheckReplyShape(std::string_view text, const ReplyShapeLimits& limits = {});

}  // namespace jdsales
