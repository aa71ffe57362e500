/*
 * Wraps std::pmr resources so that std::bad_alloc ends here as nullptr, and builds terminated
 * UTF-16 copies on top of that. A block must go back to its own heap with the same byte count and
 * alignment.
 */
#include "json/memory/heap.h"

#include <cstring>

namespace jdsales {

namespace {

class PrivateHeap final : public std::pmr::unsynchronized_pool_resource {};

}  // namespace

Heap* ProcessHeap() { return std::pmr::new_delete_resource(); }

Heap* CreatePrivateHeap() {
  try {
    return new PrivateHeap();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The cast is unchecked, so the heap must come from CreatePrivateHeap.
void DestroyPrivateHeap(Heap* heap) { delete static_cast<PrivateHeap*>(heap); }

void* AllocateBlock(Heap* heap, std::size_t bytes, std::size_t alignment) {
  try {
    return heap->allocate(bytes, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void FreeBlock(Heap* heap, void* block, std::size_t bytes, std::size_t alignment) {
  if (block) heap->deallocate(block, bytes, alignment);
}

HeapText CopyText(Heap* heap, std::u16string_view text) {
  HeapText copy;
  const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
  auto* chars = static_cast<char16_t*>(AllocateBlock(heap, bytes, alignof(char16_t)));
  if (!chars) return copy;
  // An empty text still gets its terminator, so its chars differ from the nullptr that means none.
  if (!text.empty()) std::memcpy(chars, text.data(), text.size() * sizeof(char16_t));
  chars[text.size()] = u'\0';
  copy.chars = chars;
  copy.length = static_cast<std::uint32_t>(text.size());
  return copy;
}

void FreeText(Heap* heap, HeapText& text) {
  // The size must match the one CopyText asked for: length 3 means 8 bytes.
  if (text.chars) FreeBlock(heap, text.chars, (text.length + 1) * sizeof(char16_t), alignof(char16_t));
  text = HeapText{};
}

}  // namespace jdsales
