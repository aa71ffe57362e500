#include "json/tree/node_list.h"

#include <cstring>

namespace jdsales {

NodeList* NodeList::Create(Heap* heap, std::int32_t capacity) {
  if (capacity < 0) return nullptr;
  const bool ownHeap = heap == nullptr;
  if (ownHeap) heap = CreatePrivateHeap();
  if (!heap) return nullptr;
  NodeList* list = MakeRecord<NodeList>(heap, heap, capacity);
  if (!list) {
    if (ownHeap) DestroyPrivateHeap(heap);
    return nullptr;
  }
  list->ownHeap_ = ownHeap;
  return list;
}

void NodeList::Destroy(NodeList* list) {
  if (!list) return;
  Heap* heap = list->heap_;
  if (list->embedded_) {
    list->~NodeList();
    return;
  }
  if (list->ownHeap_) {
    // Everything the list allocated lives in its heap: release it whole.
    list->items_ = nullptr;
    DestroyPrivateHeap(heap);
    return;
  }
  FreeRecord(heap, list);
}

void NodeList::Reset() {
  FreeBlock(heap_, items_, sizeof(JsonNode*) * allocated_, alignof(JsonNode*));
  items_ = nullptr;
  allocated_ = 0;
  count_ = 0;
}

bool NodeList::Grow() {
  // The list's capacity grows as capacity * 2 + 1 once it is full. The items
  // array behind it starts smaller than the capacity and doubles up to it:
  // most arrays in a reply hold a few elements, and many hold two.
  std::int32_t newCapacity = capacity_;
  if (count_ >= capacity_) {
    if (capacity_ > (INT32_MAX - 1) / 2) return false;
    newCapacity = capacity_ * 2 + 1;
  }
  std::int32_t size = newCapacity;
  if (newCapacity == capacity_) {
    const std::int32_t doubled = allocated_ ? allocated_ * 2 : kFirstItems;
    if (doubled < size) size = doubled;
  }
  auto* items = static_cast<JsonNode**>(AllocateBlock(heap_, sizeof(JsonNode*) * size, alignof(JsonNode*)));
  if (!items) return false;
  if (count_) std::memcpy(items, items_, sizeof(JsonNode*) * count_);
  FreeBlock(heap_, items_, sizeof(JsonNode*) * allocated_, alignof(JsonNode*));
  items_ = items;
  allocated_ = size;
  capacity_ = newCapacity;
  return true;
}

std::int32_t NodeList::Append(JsonNode* node) {
  if (count_ >= allocated_ && !Grow()) return -1;
  items_[count_] = node;
  return count_++;
}

bool NodeList::Insert(std::int32_t index, JsonNode* node) {
  if (index < 0 || index > count_) return false;
  if (count_ >= allocated_ && !Grow()) return false;
  std::memmove(items_ + index + 1, items_ + index, sizeof(JsonNode*) * (count_ - index));
  items_[index] = node;
  ++count_;
  return true;
}

bool NodeList::Remove(const JsonNode* node) {
  for (std::int32_t i = 0; i < count_; ++i) {
    if (items_[i] != node) continue;
    std::memmove(items_ + i, items_ + i + 1, sizeof(JsonNode*) * (count_ - i - 1));
    items_[--count_] = nullptr;
    return true;
  }
  return false;
}

}  // namespace jdsales
