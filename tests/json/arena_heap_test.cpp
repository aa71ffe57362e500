// The arena behind parsed documents: blocks recycled by size, the heap gone
// with its last block (LeakSanitizer reports one that is not).
#include "json/memory/arena_heap.h"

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
  EXPECT_THROW(static_cast<void>(heap->allocate(16, 64)), std::bad_alloc);
  heap->ReleaseHold();  // blocks are still out: the heap stays
  for (const auto& [block, size] : blocks) heap->deallocate(block, size, 8);
  // The last deallocation released the heap.
}

TEST(ArenaHeapTest, BigTreeGrowsIntoHugePageChunks) {
  // 3 MB of node-sized blocks: past the small chunks into 2 MB ones.
  ArenaHeap* heap = ArenaHeap::Create();
  ASSERT_NE(heap, nullptr);
  constexpr std::size_t kBlock = 96;
  std::vector<char*> blocks;
  for (std::size_t i = 0; i < (std::size_t{3} << 20) / kBlock; ++i) {
    auto* block = static_cast<char*>(heap->allocate(kBlock, 8));
    std::memset(block, static_cast<int>(i & 0x7F), kBlock);
    blocks.push_back(block);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_EQ(blocks[i][0], static_cast<char>(i & 0x7F)) << i;
    ASSERT_EQ(blocks[i][kBlock - 1], static_cast<char>(i & 0x7F)) << i;
  }
  heap->ReleaseHold();
  for (char* block : blocks) heap->deallocate(block, kBlock, 8);
}

// A tree that ends a little way into a 2 MB chunk gives the rest back; the
// heap goes on cutting blocks from new chunks, and every block keeps its
// content.
TEST(ArenaHeapTest, TrimmingGivesBackTheUnusedTailOfABigChunk) {
  ArenaHeap* heap = ArenaHeap::Create();
  ASSERT_NE(heap, nullptr);
  constexpr std::size_t kBlock = 96;
  std::vector<char*> blocks;
  const auto fill = [&](std::size_t bytes) {
    for (std::size_t i = 0; i < bytes / kBlock; ++i) {
      auto* block = static_cast<char*>(heap->allocate(kBlock, 8));
      std::memset(block, static_cast<int>(blocks.size() & 0x7F), kBlock);
      blocks.push_back(block);
    }
  };
  fill(std::size_t{1} << 20);
  heap->TrimNewestChunk();  // small chunks only: nothing to give back
  const std::size_t small = heap->footprint();
  fill(std::size_t{300} << 10);
  const std::size_t untrimmed = heap->footprint();
  EXPECT_GE(untrimmed, small + (std::size_t{2} << 20));
  heap->TrimNewestChunk();
  const std::size_t trimmed = heap->footprint();
  EXPECT_LT(trimmed, small + (std::size_t{300} << 10) + 8192);
  EXPECT_GT(trimmed, small);
  heap->TrimNewestChunk();  // already trimmed
  EXPECT_EQ(heap->footprint(), trimmed);
  fill(std::size_t{200} << 10);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_EQ(blocks[i][0], static_cast<char>(i & 0x7F)) << i;
    ASSERT_EQ(blocks[i][kBlock - 1], static_cast<char>(i & 0x7F)) << i;
  }
  heap->ReleaseHold();
  for (char* block : blocks) heap->deallocate(block, kBlock, 8);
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
