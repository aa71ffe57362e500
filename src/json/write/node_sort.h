// Reordering the members of an object or the elements of an array.
#pragma once

#include <cstdint>

namespace jdsales {

class JsonNode;

// A caller's comparison: below zero when `first` goes before `second`, zero
// when they are equal for the sort, above zero otherwise. `value` is the
// caller's own, passed through.
using NodeComparison = std::int32_t (*)(const JsonNode* first, const JsonNode* second, void* value);

// Sorts the member order of an object by name, ascending or descending.
// Names are compared unit by unit as UTF-16 code units, so the order is the
// same on every machine whatever its locale. False for no object.
bool SortMembersByName(JsonNode* object, bool descending);

// Sorts the member order of an object or the elements of an array with
// `compare`. The sort is stable: equal nodes keep their order. Lookups by
// name are unaffected. False for any other node or no comparison. The
// comparison must not change the tree.
bool SortChildren(JsonNode* node, NodeComparison compare, void* value);

}  // namespace jdsales
