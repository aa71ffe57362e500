#include "json/merge.h"

#include <string>
#include <utility>
#include <vector>

#include "json/deep_copy.h"
#include "json/json_node.h"
#include "json/node_holder.h"

namespace jdsales {

namespace {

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

bool PutMemberCopies(JsonNode* target, const JsonNode* source) {
  if (!target || !source || source->type() != JsonType::kObject) return false;
  std::vector<std::pair<std::u16string, NodeHolder>> copies;
  for (const JsonNode* member : *source->Children()) {
    JsonNode* copy = DeepCopy(member, target->heap());
    if (!copy) return false;
    copies.emplace_back(std::u16string(member->key()), NodeHolder::Adopt(copy));
  }
  if (!target->MakeObjectInPlace()) return false;
  for (auto& [name, copy] : copies) {
    if (!target->PutMember(name, copy.get())) return false;
    copy.Take();
  }
  return true;
}

bool AppendElementCopies(JsonNode* target, const JsonNode* source) {
  if (!target || !source || source->type() != JsonType::kArray) return false;
  std::vector<NodeHolder> copies;
  for (const JsonNode* element : *source->Children()) {
    JsonNode* copy = DeepCopy(element, target->heap());
    if (!copy) return false;
    copies.push_back(NodeHolder::Adopt(copy));
  }
  if (!target->MakeArrayInPlace()) return false;
  for (NodeHolder& copy : copies) {
    if (!target->AppendElement(copy.get())) return false;
    copy.Take();
  }
  return true;
}

}  // namespace jdsales
