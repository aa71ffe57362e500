// ParseStack: the containers a parse has open, innermost on top, each with
// what it expects next. It replaces recursion, so nesting depth is limited
// only by memory.
#pragma once

#include <cstdint>

#include "json/memory/heap.h"

namespace jdsales {

class JsonNode;

enum class ParseState : std::int32_t {
  kExpectKey = 1,    // the object on top expects a member name
  kExpectValue = 2,  // the container on top expects a value
  kAfterValue = 3,   // a container nested in the top one has just been closed
};

struct ParseEntry {
  JsonNode* node;
  ParseState state;
};

class ParseStack {
 public:
  // Small enough to be a pooled block of the document's heap; deep texts grow it.
  static constexpr std::int32_t kInitialCapacity = 32;

  explicit ParseStack(Heap* heap) : heap_(heap) {}
  ParseStack(const ParseStack&) = delete;
  ParseStack& operator=(const ParseStack&) = delete;
  ~ParseStack() { FreeBlock(heap_, entries_, sizeof(ParseEntry) * capacity_, alignof(ParseEntry)); }

  // Makes room for the first entries; false when memory runs out.
  bool Reserve();
  // Doubles the room when full; false when memory runs out.
  bool Push(JsonNode* node, ParseState state);
  bool empty() const { return count_ == 0; }
  std::int32_t count() const { return count_; }
  // The top entry; only when not empty.
  ParseEntry& Top() { return entries_[count_ - 1]; }
  void Pop() { --count_; }

 private:
  Heap* heap_;
  ParseEntry* entries_ = nullptr;
  std::int32_t capacity_ = 0;
  std::int32_t count_ = 0;
};

}  // namespace jdsales
