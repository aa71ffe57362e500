/*
 * Turns values of any JSON type into a text, bool, real or 32-bit integer, giving an empty or zero
 * result where a type has no conversion. The number and bool readers for nodes first make a
 * ScalarView and pass it on, so views made from other sources follow the same rules. ReadText
 * works on the node itself.
 */
#include "json/document/value_read.h"

#include <cmath>
#include <limits>

#include "json/parse/numbers.h"
#include "json/tree/json_node.h"

namespace jdsales {

std::u16string ReadText(const JsonNode* node) {
  if (!node) return std::u16string();
  switch (node->type()) {
    case JsonType::kNull:
    case JsonType::kBool:
    case JsonType::kReal:
    case JsonType::kInteger:
      return node->TextForm();
    case JsonType::kString:
      return std::u16string(node->stringValue());
    default:
      return std::u16string();
  }
}

bool ReadBool(const JsonNode* node) { return ReadBool(ScalarOf(node)); }

bool ReadBool(const ScalarView& value) {
  switch (value.type) {
    case JsonType::kInteger:
      // The cut to 32 bits comes before the test, so 4294967296 reads as false and 4294967297 as
      // true.
      return static_cast<std::uint32_t>(value.integer) != 0;
    case JsonType::kBool:
      return value.boolean;
    case JsonType::kReal:
      return std::fabs(value.real) > 0.0000001;
    default:
      return false;
  }
}

double ReadReal(const JsonNode* node) { return ReadReal(ScalarOf(node)); }

double ReadReal(const ScalarView& value) {
  switch (value.type) {
    case JsonType::kReal:
      return value.real;
    case JsonType::kInteger:
      // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(value.integer);
    case JsonType::kBool:
      return value.boolean ? 1 : 0;
    case JsonType::kString:
      return ReadRealToken(value.string);
    default:
      return 0;
  }
}

std::int32_t ReadInt32(const JsonNode* node) { return ReadInt32(ScalarOf(node)); }

std::int32_t ReadInt32(const ScalarView& value) {
  switch (value.type) {
    case JsonType::kReal: {
      // Outside the range the conversion is undefined in C++; the processor's
      // own conversion gives INT32_MIN there, and so does this.
      if (std::isnan(value.real) || value.real >= 2147483648.0 || value.real <= -2147483649.0) {
        return std::numeric_limits<std::int32_t>::min();
      }
      // The fraction is dropped, which is why the lower bound lies one below INT32_MIN:
      // -2147483648.9 still fits and gives -2147483648.
      return static_cast<std::int32_t>(value.real);
    }
    case JsonType::kInteger:
      // The high bits are dropped without a range check, so 4294967295 becomes -1.
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(value.integer));
    case JsonType::kBool:
      return value.boolean ? 1 : 0;
    case JsonType::kString:
      return WideToInt32(value.string);
    default:
      return 0;
  }
}

}  // namespace jdsales
