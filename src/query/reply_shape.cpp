/*
 * Tracks only bracket depth and string state, so memory stays constant, and returns at the first
 * limit passed.
 */
#include "query/reply_shape.h"

namespace jdsales {

ReplyShape CheckReplyShape(std::string_view text, const ReplyShapeLimits& limits) {
  if (text.size() > limits.maxBytes) return ReplyShape::kTooLong;
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // In "a\"[" the escaped quote leaves the string open, so the bracket stays uncounted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limits.maxDepth) return ReplyShape::kTooDeep;
        break;
      case ']':
      case '}':
        // A stray closer must not take depth below 0, or later openers could nest past maxDepth.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return ReplyShape::kFits;
}

}  // namespace jdsales
