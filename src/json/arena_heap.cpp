#include "json/arena_heap.h"

#include <new>

namespace jdsales {

namespace {
// Chunks stay below malloc's mapping threshold, so that the memory of a
// released document is reused by the next one instead of being unmapped.
constexpr std::size_t kLargestChunk = std::size_t{64} << 10;
}  // namespace

ArenaHeap* ArenaHeap::Create() { return new (std::nothrow) ArenaHeap(); }

void ArenaHeap::ReleaseHold() {
  held_ = false;
  if (blocksOut_ == 0) delete this;
}

ArenaHeap::~ArenaHeap() {
  while (chunks_) {
    Chunk* previous = chunks_->previous;
    ::operator delete(chunks_, chunks_->size);
    chunks_ = previous;
  }
}

void* ArenaHeap::Cut(std::size_t bytes) {
  if (static_cast<std::size_t>(limit_ - cursor_) < bytes) {
    std::size_t size = nextChunkSize_;
    while (size < bytes + sizeof(Chunk)) size *= 2;
    if (nextChunkSize_ < kLargestChunk) nextChunkSize_ *= 2;
    auto* chunk = static_cast<Chunk*>(::operator new(size));  // throws bad_alloc, as a resource does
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
