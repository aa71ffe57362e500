// ScalarView: what the typed readers look at in a value, whether the value
// is a node of the tree or a word of a parsed tape, so that both read the
// same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/tree/json_node.h"

namespace jdsales {

struct ScalarView {
  JsonType type = JsonType::kRaw;  // kRaw for no value, as for a raw node
  std::int64_t integer = 0;        // an integer's value
  double real = 0;                 // a real's value
  bool boolean = false;            // a bool's value
  std::u16string_view string;      // a string's text
};

// The view of a node; of no value for nullptr. Containers give their type
// only.
ScalarView ScalarOf(const JsonNode* node);

// The value as a 64-bit integer (see ReadInt64 in json/tree/path.h).
std::int64_t ReadInt64(const ScalarView& value);

}  // namespace jdsales
