// ArenaHeap: the private heap of a parsed document's tree.
//
// Blocks are cut from large chunks and recycled through free lists by size,
// so a tree of many small records is built and freed without a trip to
// malloc for each, and a document parsed again and again reuses its memory.
// The heap releases itself whole, chunks and all, when the last block it
// handed out comes back: it lives exactly as long as the last node made on
// it, whether that is the root or a member still referenced from outside.
//
// A heap that holds nothing but one parsed tree, whose nodes nobody else
// holds, can also be released whole when that tree's root goes, without
// visiting the tree's blocks one by one (see MarkSoleTree).
//
// Like the rest of a document, it is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <typeinfo>

namespace jdsales {

class JsonNode;

class ArenaHeap final : public std::pmr::memory_resource {
 public:
  // A new heap, held by its creator until ReleaseHold; nullptr when memory
  // runs out.
  static ArenaHeap* Create();
  // The arena behind `heap`, or nullptr when it is another kind of heap.
  static ArenaHeap* From(std::pmr::memory_resource* heap) {
    return heap && typeid(*heap) == typeid(ArenaHeap) ? static_cast<ArenaHeap*>(heap) : nullptr;
  }
  // From now on the heap releases itself when no block is out (at once, when
  // none is out now).
  void ReleaseHold();

  // A block of `bytes`, aligned to 8; nullptr when memory runs out.
  void* Allocate(std::size_t bytes) noexcept {
    const std::size_t rounded = Rounded(bytes);
    void* block;
    if (rounded > kLargestPooled) return AllocateLargeBlock(rounded);
    if (FreeBlock*& head = freeLists_[rounded / kGrain - 1]; head) {
      block = head;
      head = head->next;
    } else if (static_cast<std::size_t>(limit_ - cursor_) >= rounded) {
      block = cursor_;
      cursor_ += rounded;
    } else {
      block = Cut(rounded);
      if (!block) return nullptr;
    }
    ++blocksOut_;
    return block;
  }
  void Deallocate(void* block, std::size_t bytes) noexcept;
  // Blocks of any size kept apart from the pools, from the system's malloc:
  // for buffers that grow by steps and are dropped whole (a parse's tape).
  // Pooled, each step's size would stay behind in a free list that the tree
  // built after them never asks for, and a small document would hold both.
  // Reallocating keeps the content up to the shorter size and is the
  // system's realloc, which moves big blocks by remapping rather than
  // copying; nullptr when memory runs out (the block is then unchanged).
  void* AllocateApart(std::size_t bytes) noexcept { return AllocateLargeBlock(Rounded(bytes)); }
  void* ReallocateApart(void* block, std::size_t bytes, std::size_t newBytes) noexcept {
    return ReallocateLargeBlock(block, Rounded(bytes), Rounded(newBytes));
  }
  void DeallocateApart(void* block, std::size_t bytes) noexcept {
    FreeLargeBlock(block, Rounded(bytes));
    if (--blocksOut_ == 0 && !held_) delete this;
  }

  std::size_t blocksOut() const { return blocksOut_; }
  // Bytes the heap holds from the system: its own record, its chunks and
  // its blocks above the pooled sizes.
  std::size_t footprint() const { return sizeof(ArenaHeap) + chunkBytes_ + largeBytes_; }

  // Records that every block out of this heap now belongs to the tree under
  // `root`, every node of which is held by its container alone. Any change
  // to a node of the heap, any new node and any added reference call
  // ForgetSoleTree; while the mark stands, the last release of `root` frees
  // the heap whole.
  void MarkSoleTree(const JsonNode* root) { soleRoot_ = root; }
  void ForgetSoleTree() { soleRoot_ = nullptr; }
  bool HoldsOnlyTreeOf(const JsonNode* root) const { return soleRoot_ == root && root != nullptr && !held_; }
  // Frees every block and the heap itself, for the last release of the
  // marked root.
  void ReleaseAll();

  // Gives back the part of the newest chunk that no block has come from,
  // when that chunk is a big tree's mapping of its own: a tree that ends a
  // little way into a 2 MB chunk holds only what it took. Called when a
  // parse is done; later blocks come from new chunks.
  void TrimNewestChunk() noexcept;

 private:
  ArenaHeap() : cursor_(firstChunk_), limit_(firstChunk_ + sizeof firstChunk_) {}
  ~ArenaHeap() override;

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  static constexpr std::size_t kGrain = 8;
  static constexpr std::size_t kLargestPooled = 512;
  static constexpr std::size_t kClasses = kLargestPooled / kGrain;
  static constexpr std::size_t Rounded(std::size_t bytes) {
    return bytes == 0 ? kGrain : (bytes + kGrain - 1) & ~(kGrain - 1);
  }

  // A new chunk and a block cut from it; nullptr when memory runs out.
  void* Cut(std::size_t bytes) noexcept;
  void* AllocateLargeBlock(std::size_t rounded) noexcept;
  void* ReallocateLargeBlock(void* block, std::size_t rounded, std::size_t newRounded) noexcept;
  void FreeLargeBlock(void* block, std::size_t rounded) noexcept;

  struct FreeBlock {
    FreeBlock* next;
  };
  struct Chunk {
    Chunk* previous;
    std::size_t size;
    bool shrunk;  // by TrimNewestChunk: `size` is what is left of it
  };
  // Blocks above the pooled sizes come from malloc, linked so that a whole
  // release finds them.
  struct alignas(16) LargeHeader {
    LargeHeader* previous;
    LargeHeader* next;
  };

  FreeBlock* freeLists_[kClasses] = {};
  char* cursor_;
  char* limit_;
  Chunk* chunks_ = nullptr;
  LargeHeader* largeBlocks_ = nullptr;
  std::size_t nextChunkSize_ = 2048;
  std::size_t chunkBytes_ = 0;
  std::size_t largeBytes_ = 0;
  std::size_t blocksOut_ = 0;
  const JsonNode* soleRoot_ = nullptr;
  bool held_ = true;
  // The first blocks come from the heap's own record, which stays within
  // 1 KB: room for an empty document's root, so that a document holds no
  // more than that before it parses anything.
  alignas(kGrain) char firstChunk_[384];
};

}  // namespace jdsales
