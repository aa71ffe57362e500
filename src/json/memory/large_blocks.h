// Large blocks: arena chunks of big trees and the UTF-16 copy of a big text.
//
// Fresh memory costs a page fault for every page first touched. Blocks of at
// least a huge page are aligned to one and advised as huge pages, so that a
// parse of a large text takes one fault per 2 MB instead of one per 4 KB.
// Smaller blocks come from malloc as usual.
#pragma once

#include <cstddef>

namespace jdsales {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// nullptr when memory runs out.
void* AllocateLarge(std::size_t bytes) noexcept;
// `bytes` as given to AllocateLarge.
void FreeLarge(void* block, std::size_t bytes) noexcept;

// Gives back the pages of a block of at least a huge page past its first
// `keep` bytes, so that a chunk a tree has only begun to fill does not hold
// the rest. Returns the bytes kept (whole pages); the block is then freed
// with FreeShrunkLarge and that figure. Smaller blocks are left whole: the
// result is `bytes`.
std::size_t ShrinkLarge(void* block, std::size_t bytes, std::size_t keep) noexcept;
void FreeShrunkLarge(void* block, std::size_t kept) noexcept;

}  // namespace jdsales
