#include "json/arena_heap.h"

#include <new>

#include "json/large_blocks.h"

namespace jdsales {

namespace {
// Chunks double from 4 KB up to 64 KB, below malloc's mapping threshold, so
// that a released small document's memory is reused by the next one. Once a
// tree holds 1 MB it is a big one: its further chunks are huge pages, each
// faulted in at once rather than page by page.
constexpr std::size_t kLargestSmallChunk = std::size_t{64} << 10;
constexpr std::size_t kBigTree = std::size_t{1} << 20;

void* NewChunk(std::size_t size) {
  void* chunk = AllocateLarge(size);
  if (!chunk) throw std::bad_alloc();  // as a resource does
  return chunk;
}
}  // namespace

ArenaHeap* ArenaHeap::Create() { return new (std::nothrow) ArenaHeap(); }

void ArenaHeap::ReleaseHold() {
  held_ = false;
  if (blocksOut_ == 0) delete this;
}

ArenaHeap::~ArenaHeap() {
  while (chunks_) {
    Chunk* previous = chunks_->previous;
    FreeLarge(chunks_, chunks_->size);
    chunks_ = previous;
  }
}

void* ArenaHeap::Cut(std::size_t bytes) {
  if (static_cast<std::size_t>(limit_ - cursor_) < bytes) {
    std::size_t size = nextChunkSize_;
    while (size < bytes + sizeof(Chunk)) size *= 2;
    auto* chunk = static_cast<Chunk*>(NewChunk(size));
    chunkBytes_ += size;
    if (nextChunkSize_ < kLargestSmallChunk) {
      nextChunkSize_ *= 2;
    } else if (chunkBytes_ >= kBigTree) {
      nextChunkSize_ = kHugePageBytes;
    }
    chunk->previous = chunks_;
    chunk->size = size;
    chunks_ = chunk;
    // The chunk header keeps blocks aligned to the grain.
    static_assert(sizeof(Chunk) % kGrain == 0);
    cursor_ = reinterpret_cast<char*>(chunk) + sizeof(Chunk);
    limit_ = reinterpret_cast<char*>(chunk) + size;
  }
  void* block = cursor_;
  cursor_ += bytes;
  return block;
}

void* ArenaHeap::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (alignment > kGrain) throw std::bad_alloc();
  const std::size_t rounded = bytes == 0 ? kGrain : (bytes + kGrain - 1) & ~(kGrain - 1);
  void* block;
  if (rounded > kLargestPooled) {
    block = ::operator new(rounded);
  } else if (FreeBlock*& head = freeLists_[rounded / kGrain - 1]; head) {
    block = head;
    head = head->next;
  } else {
    block = Cut(rounded);
  }
  ++blocksOut_;
  return block;
}

void ArenaHeap::do_deallocate(void* block, std::size_t bytes, std::size_t /*alignment*/) {
  const std::size_t rounded = bytes == 0 ? kGrain : (bytes + kGrain - 1) & ~(kGrain - 1);
  if (rounded > kLargestPooled) {
    ::operator delete(block, rounded);
  } else {
    auto* free = static_cast<FreeBlock*>(block);
    FreeBlock*& head = freeLists_[rounded / kGrain - 1];
    free->next = head;
    head = free;
  }
  if (--blocksOut_ == 0 && !held_) delete this;
}

}  // namespace jdsales
