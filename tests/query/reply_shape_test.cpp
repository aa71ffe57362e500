/*
 * Runs CheckReplyShape over a table of texts with limits of 1000 bytes and three levels of
 * brackets, and compares the single verdict each text gets. The texts sit on or just past a limit,
 * or hide brackets inside strings.
 */
#include "query/reply_shape.h"

#include <gtest/gtest.h>

#include <string>

namespace jdsales {
namespace {

TEST(CheckReplyShape, CountsOnlyTheBracketsOutsideStrings) {
  const ReplyShapeLimits limits{.maxBytes = 1000, .maxDepth = 3};
  struct Case {
    const char* name;
    std::string text;
    // Depth is what is open at once: [[[]]][[[]]][[[]]] opens nine brackets but three together, so
    // it fits.
    ReplyShape shape;
  } cases[] = {
      {"a real reply", R"({"code":0,"data":{"totalUV":345678,"tags":[1,2]}})", ReplyShape::kFits},
      {"at the depth", "[[[1]]]", ReplyShape::kFits},
      {"one past the depth", "[{[{}]}]", ReplyShape::kTooDeep},
      {"closed brackets free their depth", "[[[]]][[[]]][[[]]]", ReplyShape::kFits},
      {"brackets in a string", R"([{"a":"[[[[{{{{"}])", ReplyShape::kFits},
      {"an escaped quote keeps the string open", R"(["\"[[[[", 1])", ReplyShape::kFits},
      {"an escaped backslash ends before the quote", R"(["\\",[[[1]]]])", ReplyShape::kTooDeep},
      {"past the length", std::string(1001, ' '), ReplyShape::kTooLong},
      {"at the length", std::string(1000, ' '), ReplyShape::kFits},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckReplyShape(c.text, limits), c.shape) << c.name;
}

}  // namespace
}  // namespace jdsales
