// ArenaHeap: the private heap of a parsed document's tree.
//
// Blocks are cut from large chunks and recycled through free lists by size,
// so a tree of many small records is built and freed without a trip to
// malloc for each, and a document parsed again and again reuses its memory.
// The heap releases itself whole, chunks and all, when the last block it
// handed out comes back: it lives exactly as long as the last node made on
// it, whether that is the root or a member still referenced from outside.
//
// Like the rest of a document, it is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace jdsales {

class ArenaHeap final : public std::pmr::memory_resource {
 public:
  // A new heap, held by its creator until ReleaseHold; nullptr when memory
  // runs out.
  static ArenaHeap* Create();
  // From now on the heap releases itself when no block is out (at once, when
  // none is out now).
  void ReleaseHold();

  std::size_t blocksOut() const { return blocksOut_; }

 private:
  ArenaHeap() = default;
  ~ArenaHeap() override;

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  void* Cut(std::size_t bytes);

  static constexpr std::size_t kGrain = 8;
  static constexpr std::size_t kLargestPooled = 512;
  static constexpr std::size_t kClasses = kLargestPooled / kGrain;

  struct FreeBlock {
    FreeBlock* next;
  };
  struct Chunk {
    Chunk* previous;
    std::size_t size;
  };

  FreeBlock* freeLists_[kClasses] = {};
  Chunk* chunks_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  std::size_t nextChunkSize_ = 4096;
  std::size_t chunkBytes_ = 0;
  std::size_t blocksOut_ = 0;
  bool held_ = true;
};

}  // namespace jdsales
