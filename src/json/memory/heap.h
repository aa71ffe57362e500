// Where the records of a JSON tree come from.
//
// A node, its texts and its container records are allocated from one heap: a
// std::pmr::memory_resource. The process heap is the global new/delete
// resource; a private heap is a pool owned by one record and released whole.
// Allocation never throws: running out of memory gives nullptr, which the
// callers turn into their own failure results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <string_view>

namespace jdsales {

using Heap = std::pmr::memory_resource;

// The heap of nodes made for no other node.
Heap* ProcessHeap();

// A heap owned by one record and destroyed whole with it.
Heap* CreatePrivateHeap();
void DestroyPrivateHeap(Heap* heap);

void* AllocateBlock(Heap* heap, std::size_t bytes, std::size_t alignment = alignof(std::max_align_t));
void FreeBlock(Heap* heap, void* block, std::size_t bytes, std::size_t alignment = alignof(std::max_align_t));

// Makes a T on the heap; nullptr when memory runs out.
template <typename T, typename... Args>
T* MakeRecord(Heap* heap, Args&&... args) {
  void* block = AllocateBlock(heap, sizeof(T), alignof(T));
  return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void FreeRecord(Heap* heap, T* record) {
  if (!record) return;
  record->~T();
  FreeBlock(heap, record, sizeof(T), alignof(T));
}

// A zero-terminated UTF-16 text owned by whoever holds it; the holder knows
// the heap it came from. Empty (chars == nullptr) means "none".
struct HeapText {
  char16_t* chars = nullptr;
  std::uint32_t length = 0;

  bool empty() const { return chars == nullptr; }
  std::u16string_view view() const { return chars ? std::u16string_view(chars, length) : std::u16string_view(); }
};

// Copies `text` and a terminator; an empty HeapText when memory runs out.
HeapText CopyText(Heap* heap, std::u16string_view text);
// Frees the text (if any) and leaves `text` empty.
void FreeText(Heap* heap, HeapText& text);

}  // namespace jdsales
