#include "json/write/merge.h"

#include <string>
#include <utility>
#include <vector>

#include "json/tree/json_node.h"
#include "json/tree/node_holder.h"
#include "json/write/deep_copy.h"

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

namespace {

// Takes every member or element out of `source` at once, in order, with the
// names of members: detaching them one by one from the front would shift the
// rest of the list each time. The source's references pass to the caller.
std::vector<std::pair<JsonNode*, std::u16string>> TakeChildren(JsonNode* source, bool names) {
  std::vector<std::pair<JsonNode*, std::u16string>> taken;
  const NodeList* children = source->Children();
  taken.reserve(static_cast<std::size_t>(children->count()));
  for (JsonNode* child : *children) {
    child->AddRef();
    taken.emplace_back(child, names ? std::u16string(child->key()) : std::u16string());
  }
  source->Empty();
  return taken;
}

// Puts each taken child with `put`; after the first failure the rest are
// released.
template <typename Put>
bool PutEach(std::vector<std::pair<JsonNode*, std::u16string>>& taken, Put put) {
  bool ok = true;
  for (auto& [child, name] : taken) {
    if (ok && put(name, child)) continue;
    ok = false;
    child->Release();
  }
  return ok;
}

}  // namespace

bool MoveMembers(JsonNode* target, JsonNode* source) {
  if (!target || !source || source->type() != JsonType::kObject || !target->MakeObjectInPlace()) return false;
  auto taken = TakeChildren(source, true);
  return PutEach(taken,
                 [target](const std::u16string& name, JsonNode* member) { return target->PutMember(name, member); });
}

bool MoveElements(JsonNode* target, JsonNode* source) {
  if (!target || !source || source->type() != JsonType::kArray || !target->MakeArrayInPlace()) return false;
  auto taken = TakeChildren(source, false);
  return PutEach(taken, [target](const std::u16string&, JsonNode* element) { return target->AppendElement(element); });
}

}  // namespace jdsales
