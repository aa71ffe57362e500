#include "json/memory/arena_heap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "json/memory/large_blocks.h"

namespace jdsales {

namespace {
// After the heap's own first chunk, chunks double from 2 KB up to 64 KB,
// below malloc's mapping threshold, so that a released small document's
// memory is reused by the next one. Once a tree holds 1 MB it is a big one:
// its further chunks are huge pages, each faulted in at once rather than
// page by page.
constexpr std::size_t kLargestSmallChunk = std::size_t{64} << 10;
constexpr std::size_t kBigTree = std::size_t{1} << 20;
}  // namespace

static_assert(sizeof(ArenaHeap) <= 1024, "an empty document's heap stays within 1 KB");

ArenaHeap* ArenaHeap::Create() { return new (std::nothrow) ArenaHeap(); }

void ArenaHeap::ReleaseHold() {
  held_ = false;
  if (blocksOut_ == 0) delete this;
}

ArenaHeap::~ArenaHeap() {
  while (chunks_) {
    Chunk* previous = chunks_->previous;
    if (chunks_->shrunk) {
      FreeShrunkLarge(chunks_, chunks_->size);
    } else {
      FreeLarge(chunks_, chunks_->size);
    }
    chunks_ = previous;
  }
  while (largeBlocks_) {
    LargeHeader* next = largeBlocks_->next;
    std::free(largeBlocks_);
    largeBlocks_ = next;
  }
}

void ArenaHeap::ReleaseAll() { delete this; }

void* ArenaHeap::Cut(std::size_t bytes) noexcept {
  std::size_t size = nextChunkSize_;
  while (size < bytes + sizeof(Chunk)) size *= 2;
  auto* chunk = static_cast<Chunk*>(AllocateLarge(size));
  if (!chunk) return nullptr;
  chunkBytes_ += size;
  if (nextChunkSize_ < kLargestSmallChunk) {
    nextChunkSize_ *= 2;
  } else if (chunkBytes_ >= kBigTree) {
    nextChunkSize_ = kHugePageBytes;
  }
  chunk->previous = chunks_;
  chunk->size = size;
  chunk->shrunk = false;
  chunks_ = chunk;
  // The chunk header keeps blocks aligned to the grain.
  static_assert(sizeof(Chunk) % kGrain == 0);
  char* block = reinterpret_cast<char*>(chunk) + sizeof(Chunk);
  cursor_ = block + bytes;
  limit_ = reinterpret_cast<char*>(chunk) + size;
  return block;
}

void ArenaHeap::TrimNewestChunk() noexcept {
  Chunk* chunk = chunks_;
  if (!chunk || chunk->shrunk || chunk->size < kHugePageBytes) return;
  // The newest chunk is the one blocks are being cut from.
  char* base = reinterpret_cast<char*>(chunk);
  const std::size_t kept = ShrinkLarge(chunk, chunk->size, static_cast<std::size_t>(cursor_ - base));
  if (kept == chunk->size) return;
  chunkBytes_ -= chunk->size - kept;
  chunk->size = kept;
  chunk->shrunk = true;
  limit_ = base + kept;
}

void* ArenaHeap::AllocateLargeBlock(std::size_t rounded) noexcept {
  auto* header = static_cast<LargeHeader*>(std::malloc(sizeof(LargeHeader) + rounded));
  if (!header) return nullptr;
  header->previous = nullptr;
  header->next = largeBlocks_;
  if (largeBlocks_) largeBlocks_->previous = header;
  largeBlocks_ = header;
  largeBytes_ += sizeof(LargeHeader) + rounded;
  ++blocksOut_;
  return header + 1;
}

void* ArenaHeap::ReallocateLargeBlock(void* block, std::size_t rounded, std::size_t newRounded) noexcept {
  auto* header =
      static_cast<LargeHeader*>(std::realloc(static_cast<LargeHeader*>(block) - 1, sizeof(LargeHeader) + newRounded));
  if (!header) return nullptr;
  // It may have moved: its neighbours in the list learn where.
  if (header->previous) {
    header->previous->next = header;
  } else {
    largeBlocks_ = header;
  }
  if (header->next) header->next->previous = header;
  largeBytes_ = largeBytes_ - rounded + newRounded;
  return header + 1;
}

void ArenaHeap::Deallocate(void* block, std::size_t bytes) noexcept {
  const std::size_t rounded = Rounded(bytes);
  if (rounded > kLargestPooled) {
    FreeLargeBlock(block, rounded);
  } else {
    auto* free = static_cast<FreeBlock*>(block);
    FreeBlock*& head = freeLists_[rounded / kGrain - 1];
    free->next = head;
    head = free;
  }
  if (--blocksOut_ == 0 && !held_) delete this;
}

void ArenaHeap::FreeLargeBlock(void* block, std::size_t rounded) noexcept {
  LargeHeader* header = static_cast<LargeHeader*>(block) - 1;
  if (header->previous) {
    header->previous->next = header->next;
  } else {
    largeBlocks_ = header->next;
  }
  if (header->next) header->next->previous = header->previous;
  std::free(header);
  largeBytes_ -= sizeof(LargeHeader) + rounded;
}

void* ArenaHeap::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (alignment > kGrain) throw std::bad_alloc();
  void* block = Allocate(bytes);
  if (!block) throw std::bad_alloc();  // as a resource does
  return block;
}

void ArenaHeap::do_deallocate(void* block, std::size_t bytes, std::size_t /*alignment*/) { Deallocate(block, bytes); }

}  // namespace jdsales
