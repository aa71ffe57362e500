// QuickTreeBuilder: makes the nodes of the quick path's tree as its tape is
// replayed (tape_build.h), in the order the text had them.
//
// A node is made together with its member name and its value in one block
// of the document's heap: the name, a number's text form, a short string,
// or the member table or element list of a container. Members of an object
// go into its hash chains as they come (a later member of the same name
// replaces the earlier one in its place); the member order and the elements
// of an array are handed over once, when the container closes, in an items
// array of exactly their number. The result is the same tree, with the same
// chains, bucket counts and capacities, as putting and appending one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/tree/json_node.h"

namespace jdsales {

class QuickTreeBuilder {
 public:
  explicit QuickTreeBuilder(JsonNode* root);

  // Blocks that `root` holds itself: its record, key, text form, string,
  // and its table or list with their arrays.
  static std::size_t OwnBlocks(const JsonNode* root);

  // What emptying leaves of a container root: its bucket count and growth
  // threshold, or its list capacity. A build that runs out of memory
  // restores it, and a root emptied before its tree was made takes the
  // shape that tree would have left.
  struct RootShape {
    std::int32_t bucketCount = 0;
    std::int32_t capacity = 0;
  };
  static RootShape ShapeOf(const JsonNode* root);
  // For an emptied root of the same type as when its shape was taken.
  static void RestoreShape(JsonNode* root, const RootShape& shape);
  // The shape an emptied container root would have after `count` members
  // of distinct names or `count` elements were built into it and let go.
  static RootShape ShapeAfter(const JsonNode* root, std::int32_t count);

  // The heap the tree lives on, when it is an arena.
  ArenaHeap* arena() const { return arena_; }

  // New nodes with count 1, their parent set and `key` kept as their member
  // name (none when empty); nullptr when memory runs out.
  JsonNode* NewObject(JsonNode* parent, std::u16string_view key);
  JsonNode* NewArray(JsonNode* parent, std::u16string_view key);
  JsonNode* NewString(JsonNode* parent, std::u16string_view key, std::u16string_view chars);
  // `token` is the number's text, one byte a character.
  JsonNode* NewInteger(JsonNode* parent, std::u16string_view key, std::int64_t value, std::string_view token);
  // A real read from the token, as ReadRealNarrow reads it.
  JsonNode* NewReal(JsonNode* parent, std::u16string_view key, std::string_view token);
  JsonNode* NewBool(JsonNode* parent, std::u16string_view key, bool value);
  JsonNode* NewNull(JsonNode* parent, std::u16string_view key);

  // Links a member (made with its key for `object`) into the object's hash
  // chains. When a member of the same name was there, the new one takes its
  // place in its chain and the old one, detached, is returned for the caller
  // to replace at `*replacedAt` of the member order (left alone otherwise)
  // and release. *failed is
  // set when memory for the first bucket array runs out. `members` are the
  // object's members so far, in order. A small object's chains, and the name
  // hashes they need, are left to be made when they are needed.
  JsonNode* LinkMember(JsonNode* object, JsonNode* member, JsonNode* const* members, std::int32_t memberCount,
                       std::int32_t* replacedAt, bool* failed);

  // Frees a node made for a container that cannot take it after all. A
  // member that was `counted` by LinkMember is taken out of its object's
  // chains and count first.
  void Discard(JsonNode* node, bool counted);

  // Gives a container, whose list is still empty (a new container, or the
  // emptied root), its member order or elements: `count` nodes from `items`.
  // False when memory runs out (the list is then unchanged).
  bool FinishContainer(JsonNode* container, JsonNode* const* items, std::int32_t count);

 private:
  // Alignments as the blocks' owners give them back with.
  void* Allocate(std::size_t bytes, std::size_t alignment) {
    return arena_ ? arena_->Allocate(bytes) : AllocateBlock(heap_, bytes, alignment);
  }
  void Free(void* block, std::size_t bytes, std::size_t alignment) {
    if (arena_) {
      arena_->Deallocate(block, bytes);
    } else {
      FreeBlock(heap_, block, bytes, alignment);
    }
  }
  // Takes a member that a later one of the same name replaces out of its
  // object: no parent, no key, no chain.
  static void LetGoReplaced(JsonNode* old, Heap* heap);
  // A node whose block has room for `key` and `valueBytes` more; the key is
  // stored, parent and type set.
  JsonNode* NewNode(JsonNode* parent, std::u16string_view key, JsonType type, std::size_t valueBytes);

  Heap* heap_;
  ArenaHeap* arena_;
};

}  // namespace jdsales
