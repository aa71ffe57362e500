/*
 * Copies a JSON tree node by node during a WalkTree walk, which keeps deep trees off the C++
 * stack. Each node is copied without its children and then attached to the copy of its parent. The
 * copy goes either on a heap the caller gives or, through CopyOnOwnHeap, on a new arena made for
 * that one root.
 */
#include "json/write/deep_copy.h"

#include <cstdint>
#include <vector>

#include "json/memory/arena_heap.h"
#include "json/tree/json_node.h"
#include "json/tree/tree_walk.h"

namespace jdsales {

namespace {

// A copy of one node without its members or elements.
JsonNode* CopyOne(const JsonNode* source, Heap* heap) {
  switch (source->type()) {
    case JsonType::kRaw:
      return JsonNode::MakeRaw(heap, source->TextForm());
    case JsonType::kNull:
      return JsonNode::MakeNull(heap);
    case JsonType::kReal:
      return JsonNode::MakeReal(heap, source->realValue(), source->TextForm());
    case JsonType::kInteger:
      return JsonNode::MakeInteger(heap, source->integerValue(), source->TextForm());
    case JsonType::kBool:
      return JsonNode::MakeBool(heap, source->boolValue());
    case JsonType::kString:
      return JsonNode::MakeString(heap, source->stringValue());
    case JsonType::kArray:
      return JsonNode::MakeArray(heap);
    case JsonType::kObject:
      return JsonNode::MakeObject(heap);
  }
  return nullptr;
}

template <typename MakeHeap>
NodeHolder CopyOnOwnHeap(MakeHeap&& fill) {
  ArenaHeap* heap = ArenaHeap::Create();
  if (!heap) return NodeHolder();
  JsonNode* root = fill(heap);
  // Comes after fill, so the hold lasts while the root is being made. When fill returns nullptr,
  // the holder comes out empty.
  heap->ReleaseHold();
  return NodeHolder::Adopt(root);
}

}  // namespace

JsonNode* DeepCopy(const JsonNode* source, Heap* heap) {
  if (!source) return nullptr;
  JsonNode* root = nullptr;
  bool failed = false;
  // copies[d] is the copy of the container being filled at depth d.
  std::vector<JsonNode*> copies;
  WalkTree(
      source,
      [&](const JsonNode* node, std::int32_t depth) {
        // Returning false skips only this node's children; the walk still visits its siblings, so
        // the flag has to turn each of them away.
        if (failed) return false;
        JsonNode* copy = CopyOne(node, heap);
        if (!copy) {
          failed = true;
          return false;
        }
        // Drops finished copies at this depth or below, leaving the parent last. For
        // {"a":[1],"b":2}, copies holds root, a and 1 when b arrives at depth 1; cutting it to one
        // entry leaves root as b's parent.
        copies.resize(static_cast<std::size_t>(depth));
        if (depth == 0) {
          root = copy;
        } else {
          JsonNode* parent = copies.back();
          const bool placed =
              parent->type() == JsonType::kObject ? parent->PutMember(node->key(), copy) : parent->AppendElement(copy);
          if (!placed) {
            // No parent holds this copy yet, so releasing the root below would not reach it.
            copy->Release();
            failed = true;
            return false;
          }
        }
        copies.push_back(copy);
        return true;
      },
      [](const JsonNode*, std::int32_t) {});
  if (failed) {
    if (root) root->Release();
    return nullptr;
  }
  return root;
}

NodeHolder DeepCopyAsRoot(const JsonNode* source) {
  if (!source) return NodeHolder();
  return CopyOnOwnHeap([source](Heap* heap) { return DeepCopy(source, heap); });
}

NodeHolder MakeOwnRoot() {
  return CopyOnOwnHeap([](Heap* heap) { return JsonNode::MakeObject(heap); });
}

}  // namespace jdsales
