#include "json/memory/large_blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace jdsales {

namespace {

std::size_t RoundToHugePage(std::size_t bytes) { return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

std::size_t RoundToPage(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

void* AllocateLarge(std::size_t bytes) noexcept {
  if (bytes < kHugePageBytes) return std::malloc(bytes);
  // A mapping of its own, not malloc's: malloc would serve it from its heap
  // once its mapping threshold has grown, and huge-page advice there outlives
  // the block. Mapped one huge page larger, then trimmed to an aligned range.
  const std::size_t rounded = RoundToHugePage(bytes);
  const std::size_t mapped = rounded + kHugePageBytes;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::size_t tail = start + mapped - (aligned + rounded);
  if (tail) munmap(reinterpret_cast<void*>(aligned + rounded), tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Only advice: without transparent huge pages the block is simply paged.
  madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

void FreeLarge(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes < kHugePageBytes) {
    std::free(block);
  } else {
    munmap(block, RoundToHugePage(bytes));
  }
}

std::size_t ShrinkLarge(void* block, std::size_t bytes, std::size_t keep) noexcept {
  if (!block || bytes < kHugePageBytes) return bytes;
  const std::size_t kept = RoundToPage(keep);
  const std::size_t mapped = RoundToHugePage(bytes);
  if (kept >= mapped) return bytes;
  munmap(static_cast<char*>(block) + kept, mapped - kept);
  return kept;
}

void FreeShrunkLarge(void* block, std::size_t kept) noexcept {
  if (block) munmap(block, kept);
}

}  // namespace jdsales
