// The arena behind parsed documents: blocks recycled by size, the heap gone
// with its last block (LeakSanitizer reports one that is not).
#include "json/arena_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace jdsales {
namespace {

TEST(ArenaHeapTest, RecyclesBlocksAndReleasesItselfWithTheLast) {
  ArenaHeap* heap = ArenaHeap::Create();
  ASSERT_NE(heap, nullptr);
  std::vector<std::pair<void*, std::size_t>> blocks;
  for (std::size_t size : {1u, 8u, 72u, 100u, 512u, 513u, 5000u, 70000u}) {
    void* block = heap->allocate(size, 8);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
    std::memset(block, 0xAB, size);
    blocks.emplace_back(block, size);
  }
  EXPECT_EQ(heap->blocksOut(), blocks.size());
  heap->deallocate(blocks[2].first, 72, 8);
  EXPECT_EQ(heap->allocate(70, 8), blocks[2].first);  // same size class, same block
  EXPECT_THROW(heap->allocate(16, 64), std::bad_alloc);
  heap->ReleaseHold();  // blocks are still out: the heap stays
  for (const auto& [block, size] : blocks) heap->deallocate(block, size, 8);
  // The last deallocation released the heap.
}

TEST(ArenaHeapTest, UnusedHeapGoesAtReleaseHold) {
  ArenaHeap* heap = ArenaHeap::Create();
  ASSERT_NE(heap, nullptr);
  heap->deallocate(heap->allocate(24, 8), 24, 8);  // held: stays
  EXPECT_EQ(heap->blocksOut(), 0u);
  heap->ReleaseHold();
}

}  // namespace
}  // namespace jdsales
