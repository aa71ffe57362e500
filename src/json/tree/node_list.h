// NodeList: a growable array of node references, the elements of a JSON array
// and the member order of an object. It holds references without counting
// them; the node that owns the list does the counting.
#pragma once

#include <cstdint>

#include "json/memory/heap.h"

namespace jdsales {

class JsonNode;

class NodeList {
 public:
  static constexpr std::int32_t kDefaultCapacity = 8;
  // Room made at the first append (never more than the capacity).
  static constexpr std::int32_t kFirstItems = 2;

  // A list on `heap` (a private heap of its own when `heap` is nullptr);
  // nullptr for a negative capacity or when memory runs out.
  static NodeList* Create(Heap* heap, std::int32_t capacity = kDefaultCapacity);
  static void Destroy(NodeList* list);

  // An empty list kept inside another record; `Reset` frees its items.
  NodeList(Heap* heap, std::int32_t capacity) : heap_(heap), capacity_(capacity) {}
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;
  ~NodeList() { Reset(); }

  std::int32_t count() const { return count_; }
  std::int32_t capacity() const { return capacity_; }
  Heap* heap() const { return heap_; }

  // The node at `index`, or nullptr when index is outside 0..count-1.
  JsonNode* Get(std::int32_t index) const { return index >= 0 && index < count_ ? items_[index] : nullptr; }
  JsonNode* const* begin() const { return items_; }
  JsonNode* const* end() const { return items_ + count_; }

  // Stores the node at the end, growing to capacity * 2 + 1 when full.
  // Returns its index, or -1 when memory for the larger array runs out (the
  // list is then unchanged).
  std::int32_t Append(JsonNode* node);
  // Stores the node at `index` (0..count), later items moving up; false when
  // the index is outside that range or memory runs out.
  bool Insert(std::int32_t index, JsonNode* node);
  // Replaces the item at `index` (0..count-1).
  void Set(std::int32_t index, JsonNode* node) { items_[index] = node; }
  // Takes out the first item that refers to `node`; later items move down.
  bool Remove(const JsonNode* node);
  // Forgets every item; the capacity stays.
  void Clear() { count_ = 0; }
  // Frees the items array and forgets every item.
  void Reset();

 private:
  bool Grow();

  Heap* heap_;
  // Allocated at the first append, so an empty list costs no block of its
  // own, and grown in steps up to the capacity.
  JsonNode** items_ = nullptr;
  std::int32_t count_ = 0;
  std::int32_t capacity_;
  std::int32_t allocated_ = 0;
  bool ownHeap_ = false;
  // Kept in its array node's block rather than in a block of its own.
  bool embedded_ = false;

  friend class QuickTreeBuilder;
};

}  // namespace jdsales
