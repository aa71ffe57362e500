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

bool ReadBool(const JsonNode* node) {
  if (!node) return false;
  switch (node->type()) {
    case JsonType::kInteger:
      return static_cast<std::uint32_t>(node->integerValue()) != 0;
    case JsonType::kBool:
      return node->boolValue();
    case JsonType::kReal:
      return std::fabs(node->realValue()) > 0.0000001;
    default:
      return false;
  }
}

double ReadReal(const JsonNode* node) {
  if (!node) return 0;
  switch (node->type()) {
    case JsonType::kReal:
      return node->realValue();
    case JsonType::kInteger:
      return static_cast<double>(node->integerValue());
    case JsonType::kBool:
      return node->boolValue() ? 1 : 0;
    case JsonType::kString:
      return ReadRealToken(node->stringValue());
    default:
      return 0;
  }
}

std::int32_t ReadInt32(const JsonNode* node) {
  if (!node) return 0;
  switch (node->type()) {
    case JsonType::kReal: {
      const double value = node->realValue();
      // Outside the range the conversion is undefined in C++; the processor's
      // own conversion gives INT32_MIN there, and so does this.
      if (std::isnan(value) || value >= 2147483648.0 || value <= -2147483649.0) {
        return std::numeric_limits<std::int32_t>::min();
      }
      return static_cast<std::int32_t>(value);
    }
    case JsonType::kInteger:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(node->integerValue()));
    case JsonType::kBool:
      return node->boolValue() ? 1 : 0;
    case JsonType::kString:
      return WideToInt32(node->stringValue());
    default:
      return 0;
  }
}

}  // namespace jdsales
