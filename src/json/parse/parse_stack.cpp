/*
 * Keeps the containers a parse has open in one heap block that doubles when full, from 32 entries
 * to 64 and so on; a failed allocation leaves the old entries in place.
 */
#include "json/parse/parse_stack.h"

#include <cstring>

namespace jdsales {

bool ParseStack::Reserve() {
  if (entries_) return true;
  entries_ = static_cast<ParseEntry*>(AllocateBlock(heap_, sizeof(ParseEntry) * kInitialCapacity, alignof(ParseEntry)));
  if (!entries_) return false;
  capacity_ = kInitialCapacity;
  return true;
}

bool ParseStack::Push(JsonNode* node, ParseState state) {
  if (count_ >= capacity_) {
    if (capacity_ > INT32_MAX / 2) return false;
    const std::int32_t newCapacity = capacity_ ? capacity_ * 2 : kInitialCapacity;
    auto* entries =
        static_cast<ParseEntry*>(AllocateBlock(heap_, sizeof(ParseEntry) * newCapacity, alignof(ParseEntry)));
    if (!entries) return false;
    if (count_) std::memcpy(entries, entries_, sizeof(ParseEntry) * count_);
    // Freed by its old size, so capacity_ changes only afterwards. A reference from Top() taken
    // earlier does not survive this.
    FreeBlock(heap_, entries_, sizeof(ParseEntry) * capacity_, alignof(ParseEntry));
    entries_ = entries;
    capacity_ = newCapacity;
  }
  entries_[count_++] = ParseEntry{node, state};
  return true;
}

}  // namespace jdsales
