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

// A parse's buffers, kept apart from the pools, grow and shrink: small to
// big and back, big to bigger (several blocks apart out, so that the list of
// them is relinked), each keeping its content, the count of blocks out
// unchanged, the footprint following each step, and nothing left in the
// pools when they go.
TEST(ArenaHeapTest, BlocksApartKeepContentAcrossSizesAndLeaveThePoolsAlone) {
  ArenaHeap* heap = ArenaHeap::Create();
  ASSERT_NE(heap, nullptr);
  void* neighbour = heap->AllocateApart(4096);
  ASSERT_NE(neighbour, nullptr);
  const std::size_t steps[] = {24, 504, 600, 64 * 1024, 3 * 1024 * 1024, 10000, 304, 8};
  auto* block = static_cast<unsigned char*>(heap->AllocateApart(16));
  ASSERT_NE(block, nullptr);
  std::size_t size = 16;
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 7);
  for (std::size_t next : steps) {
    const std::size_t before = heap->footprint();
    block = static_cast<unsigned char*>(heap->ReallocateApart(block, size, next));
    ASSERT_NE(block, nullptr) << next;
    const std::size_t kept = size < next ? size : next;
    for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7)) << next;
    for (std::size_t i = kept; i < next; ++i) block[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(heap->blocksOut(), 2u) << next;
    // The footprint changes by the difference (sizes here are multiples of 8).
    EXPECT_EQ(heap->footprint() + size, before + next) << next;
    size = next;
  }
  heap->DeallocateApart(neighbour, 4096);
  heap->DeallocateApart(block, size);
  EXPECT_EQ(heap->footprint(), sizeof(ArenaHeap)) << "blocks apart go back to the system";
  // The pools are untouched: a node-sized block still comes from the heap's
  // own record.
  void* node = heap->Allocate(64);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(heap->footprint(), sizeof(ArenaHeap));
  heap->ReleaseHold();
  heap->Deallocate(node, 64);  // the last block: the heap goes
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
