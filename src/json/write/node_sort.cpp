/*
 * Reorders a node's child list in place: a shared helper stable-sorts a copy of the child pointers
 * by the caller's ordering, then writes them back slot by slot.
 */
#include "json/write/node_sort.h"

#include <algorithm>
#include <vector>

#include "json/tree/json_node.h"

namespace jdsales {

namespace {

template <typename Less>
bool SortList(NodeList* list, Less&& less) {
  if (!list) return false;
  std::vector<JsonNode*> nodes(list->begin(), list->end());
  std::stable_sort(nodes.begin(), nodes.end(), less);
  for (std::int32_t i = 0; i < list->count(); ++i) list->Set(i, nodes[static_cast<std::size_t>(i)]);
  return true;
}

}  // namespace

bool SortMembersByName(JsonNode* object, bool descending) {
  if (!object || object->type() != JsonType::kObject) return false;
  return SortList(object->MutableChildren(), [descending](const JsonNode* a, const JsonNode* b) {
    // Descending swaps the operands instead of negating the result, so equal names still compare
    // false, as std::stable_sort requires.
    return descending ? b->key() < a->key() : a->key() < b->key();
  });
}

bool SortChildren(JsonNode* node, NodeComparison compare, void* value) {
  if (!node || !compare) return false;
  return SortList(node->MutableChildren(),
                  [compare, value](const JsonNode* a, const JsonNode* b) { return compare(a, b, value) < 0; });
}

}  // namespace jdsales
