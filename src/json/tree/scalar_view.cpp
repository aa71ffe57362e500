/*
 * Reads a value as a 64-bit integer in two stages: ScalarOf fills the one field that fits the
 * node's type, and ReadInt64 then switches on that type without touching the node.
 */
#include "json/tree/scalar_view.h"

#include <cmath>
#include <limits>

#include "json/parse/numbers.h"

namespace jdsales {

ScalarView ScalarOf(const JsonNode* node) {
  ScalarView view;
  if (!node) return view;
  view.type = node->type();
  switch (view.type) {
    case JsonType::kReal:
      view.real = node->realValue();
      break;
    case JsonType::kInteger:
      view.integer = node->integerValue();
      break;
    case JsonType::kBool:
      view.boolean = node->boolValue();
      break;
    case JsonType::kString:
      view.string = node->stringValue();
      break;
    default:
      break;
  }
  return view;
}

std::int64_t ReadInt64(const ScalarView& value) {
  switch (value.type) {
    case JsonType::kReal: {
      constexpr double kLimit = 9223372036854775808.0;  // 2^63
      // Casting a double that does not fit is undefined, so this test comes first. NaN compares
      // false with both limits and needs its own check; -2^63 itself fits and passes.
      if (std::isnan(value.real) || value.real >= kLimit || value.real < -kLimit) {
        return std::numeric_limits<std::int64_t>::min();
      }
      return static_cast<std::int64_t>(value.real);
    }
    case JsonType::kInteger:
      return value.integer;
    case JsonType::kBool:
      return value.boolean ? 1 : 0;
    case JsonType::kString:
      return WideToInt64(value.string);
    default:
      return 0;
  }
}

}  // namespace jdsales
