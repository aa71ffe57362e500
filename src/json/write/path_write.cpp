/*
 * Walks path segments from a start node and creates what is missing, each step handing its node to
 * the next. A null from one step ends the walk. A new node belongs to its step until the put or
 * append succeeds, so a failure releases it there.
 */
#include "json/write/path_write.h"

#include "json/tree/json_node.h"

namespace jdsales {

namespace {

JsonNode* MakeMemberStep(JsonNode* node, std::u16string_view name) {
  if (!node->MakeObjectInPlace()) return nullptr;
  if (JsonNode* member = node->FindMember(name)) return member;
  JsonNode* member = JsonNode::MakeNull(node->heap());
  if (!member) return nullptr;
  if (!node->PutMember(name, member)) {
    member->Release();
    return nullptr;
  }
  return member;
}

JsonNode* MakeIndexStep(JsonNode* node, std::int32_t index) {
  if (index < 0) return nullptr;
  // Must come before MakeArrayInPlace, which would otherwise turn the object into an array.
  if (node->type() == JsonType::kObject) return node->ChildAt(index);
  if (!node->MakeArrayInPlace()) return nullptr;
  // Index 3 on a one-element array appends three nulls, making the count 4.
  while (node->elements()->count() <= index) {
    JsonNode* filler = JsonNode::MakeNull(node->heap());
    if (!filler) return nullptr;
    if (!node->AppendElement(filler)) {
      filler->Release();
      return nullptr;
    }
  }
  return node->ChildAt(index);
}

}  // namespace

JsonNode* MakePath(JsonNode* start, const std::vector<PathSegment>& segments) {
  JsonNode* node = start;
  for (const PathSegment& segment : segments) {
    if (!node) return nullptr;
    if (segment.kind == PathSegmentKind::kName) {
      node = MakeMemberStep(node, segment.name);
    } else if (segment.kind == PathSegmentKind::kIndex) {
      node = MakeIndexStep(node, segment.index);
    }
  }
  return node;
}

}  // namespace jdsales
