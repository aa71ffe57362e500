/*
 * Combines JSON trees: MergeObject copies members into the target, while the two Move functions
 * transfer the source's children one by one. Each checks the source's type before it makes the
 * target the container it needs. A failure midway undoes nothing: the target keeps what it already
 * received.
 */
#include "json/merge.h"

#include <string>
#include <utility>
#include <vector>

#include "json/deep_copy.h"
#include "json/json_node.h"
#include "json/node_holder.h"

namespace jdsales {

namespace {

// The copy is made on the target's heap; if PutMember refuses it, the reference is still ours to
// release.
bool PutCopy(JsonNode* target, std::u16string_view name, const JsonNode* value) {
  JsonNode* copy = DeepCopy(value, target->heap());
  if (!copy) return false;
  if (!target->PutMember(name, copy)) {
    copy->Release();
    return false;
  }
  return true;
}

const JsonNode* TopOf(const JsonNode* node) {
  while (node->parent()) node = node->parent();
  return node;
}

}  // namespace

bool MergeObject(JsonNode* target, const JsonNode* source, bool addMissing) {
  if (!target || !source || source->type() != JsonType::kObject) return false;
  if (!target->MakeObjectInPlace()) return false;
  // A source inside the target's own tree could change under the walk:
  // merge from a copy of it then.
  NodeHolder sourceCopy;
  if (TopOf(target) == TopOf(source)) {
    sourceCopy = DeepCopyAsRoot(source);
    if (!sourceCopy) return false;
    source = sourceCopy.get();
  }
  // Object pairs wait on an explicit stack, so nesting adds no recursion here. Target {a:{x:1}}
  // and source {a:{y:2},b:3} give {a:{x:1,y:2},b:3} with addMissing, and an unchanged target
  // without it.
  std::vector<std::pair<JsonNode*, const JsonNode*>> pending{{target, source}};
  while (!pending.empty()) {
    const auto [into, from] = pending.back();
    pending.pop_back();
    for (const JsonNode* member : *from->Children()) {
      JsonNode* existing = into->FindMember(member->key());
      if (existing && existing->type() == JsonType::kObject && member->type() == JsonType::kObject) {
        pending.emplace_back(existing, member);
      } else if ((existing || addMissing) && !PutCopy(into, member->key(), member)) {
        return false;
      }
    }
  }
  return true;
}

bool MoveMembers(JsonNode* target, JsonNode* source) {
  if (!target || !source || source->type() != JsonType::kObject || !target->MakeObjectInPlace()) return false;
  while (JsonNode* member = source->ChildAt(0)) {
    // Copied before the detach, so the name given to PutMember does not depend on the member's own
    // key.
    const std::u16string name(member->key());
    member->Detach();  // the source's reference passes to us
    if (!target->PutMember(name, member)) {
      member->Release();
      return false;
    }
  }
  return true;
}

bool MoveElements(JsonNode* target, JsonNode* source) {
  if (!target || !source || source->type() != JsonType::kArray || !target->MakeArrayInPlace()) return false;
  // Each detach shortens the source, so index 0 is the next element and order is kept.
  while (JsonNode* element = source->ChildAt(0)) {
    element->Detach();
    if (!target->AppendElement(element)) {
      element->Release();
      return false;
    }
  }
  return true;
}

}  // namespace jdsales
