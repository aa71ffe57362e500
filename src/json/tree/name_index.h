// NameIndex: a second way to an object's members by name, for a member table
// whose hash chains have grown long.
//
// KeyHash is a fixed, well-known hash: a reply can hold tens of thousands of
// different names that share one value, and they all land in one chain,
// where every put and lookup would compare its name with all of them. The
// chains themselves stay as they are (their order is what the tree shows);
// this index finds a member by a seeded hash of its name and knows the member
// before it in its chain, so that one replaced or taken out is spliced without
// walking the chain.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/memory/heap.h"

namespace jdsales {

class JsonNode;

class NameIndex {
 public:
  // An empty index with room for `members` before it grows; nullptr when
  // memory runs out.
  static NameIndex* Create(Heap* heap, std::int32_t members);
  static void Destroy(NameIndex* index);

  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  std::int32_t count() const { return count_; }

  // The member of that name; nullptr when there is none.
  JsonNode* Find(std::u16string_view name) const;
  // Whether `member`, named `name`, is in the index, and the member before it
  // in its chain (nullptr at the chain's head).
  bool PreviousOf(std::u16string_view name, const JsonNode* member, JsonNode** previous) const;
  // Adds a member that is not in the index yet. False when memory for a
  // larger index runs out (the index is then unchanged).
  bool Add(std::u16string_view name, JsonNode* member, JsonNode* previous);
  // For a member already in the index.
  void SetPrevious(std::u16string_view name, const JsonNode* member, JsonNode* previous);
  // `replacement` takes the place of `member`, under the same name and with
  // the same member before it.
  void Replace(std::u16string_view name, const JsonNode* member, JsonNode* replacement);
  void Remove(std::u16string_view name, const JsonNode* member);

 private:
  struct Entry {
    JsonNode* member;  // nullptr: a free slot
    JsonNode* previous;
    std::uint64_t hash;
  };

  NameIndex(Heap* heap, Entry* slots, std::uint32_t mask);
  ~NameIndex() = default;

  std::uint64_t HashOf(std::u16string_view name) const;
  // The slot that holds `member`, or -1.
  std::int64_t SlotOf(std::u16string_view name, const JsonNode* member) const;
  void Place(const Entry& entry);
  bool Grow();

  Heap* heap_;
  Entry* slots_;
  std::uint32_t mask_;  // slots - 1; the slot count is a power of two
  std::int32_t count_ = 0;
  std::uint64_t seed_;

  template <typename T, typename... Args>
  friend T* MakeRecord(Heap*, Args&&...);
  template <typename T>
  friend void FreeRecord(Heap*, T*);
};

}  // namespace jdsales
