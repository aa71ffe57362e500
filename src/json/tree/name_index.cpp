/*
 * Maps member names to their nodes, and to the node before each in its bucket chain, in an
 * open-addressed table with linear probing. A probe starts at the low bits of a seeded 64-bit hash
 * and ends at the first empty slot, so some slot must stay empty; Add sees to that by growing
 * before more than half are taken. Entries point at nodes the index does not own, and the caller
 * keeps the previous links in step with its chains.
 */
#include "json/tree/name_index.h"

#include <cstring>

#include "json/tree/json_node.h"

namespace jdsales {

namespace {

// Slots are kept at most half full, so that probes stay short.
std::uint32_t SlotsFor(std::int32_t members) {
  // The count stays a power of two so that a mask can replace a remainder. For 17 members, 16 and
  // 32 slots are too few at half full, so 64 are made.
  std::uint32_t slots = 16;
  while (slots / 2 < static_cast<std::uint32_t>(members) && slots < (1u << 30)) slots *= 2;
  return slots;
}

// Spreads the input over the low bits that choose a slot. Every step is reversible, so different
// inputs give different results.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

}  // namespace

NameIndex::NameIndex(Heap* heap, Entry* slots, std::uint32_t mask)
    : heap_(heap),
      slots_(slots),
      mask_(mask),
      // Seeded by where the index lives, so that names chosen to collide
      // under one run's index hash do not collide under another's.
      seed_(Mix(reinterpret_cast<std::uintptr_t>(this) ^ 0x9E3779B97F4A7C15ull)) {}

NameIndex* NameIndex::Create(Heap* heap, std::int32_t members) {
  const std::uint32_t slots = SlotsFor(members);
  auto* entries = static_cast<Entry*>(AllocateBlock(heap, sizeof(Entry) * slots, alignof(Entry)));
  if (!entries) return nullptr;
  // A null member marks a free slot, which is what stops a probe.
  std::memset(entries, 0, sizeof(Entry) * slots);
  NameIndex* index = MakeRecord<NameIndex>(heap, heap, entries, slots - 1);
  if (!index) FreeBlock(heap, entries, sizeof(Entry) * slots, alignof(Entry));
  return index;
}

void NameIndex::Destroy(NameIndex* index) {
  if (!index) return;
  Heap* heap = index->heap_;
  FreeBlock(heap, index->slots_, sizeof(Entry) * (std::size_t{index->mask_} + 1), alignof(Entry));
  FreeRecord(heap, index);
}

std::uint64_t NameIndex::HashOf(std::u16string_view name) const {
  // The length keeps apart names whose tails pack alike, such as one unit and the same unit after
  // a zero unit.
  std::uint64_t hash = seed_ ^ (name.size() * 0x9E3779B97F4A7C15ull);
  std::size_t i = 0;
  for (; i + 4 <= name.size(); i += 4) {
    std::uint64_t word;
    // Copied because the text need not be aligned for a 64-bit read.
    std::memcpy(&word, name.data() + i, sizeof word);
    hash = Mix(hash ^ word);
  }
  std::uint64_t tail = 0;
  // At most three units remain, 48 bits, so none is shifted out.
  for (; i < name.size(); ++i) tail = (tail << 16) | name[i];
  return Mix(hash ^ tail ^ 0x5851F42D4C957F2Dull);
}

JsonNode* NameIndex::Find(std::u16string_view name) const {
  const std::uint64_t hash = HashOf(name);
  for (std::uint32_t slot = static_cast<std::uint32_t>(hash) & mask_;; slot = (slot + 1) & mask_) {
    const Entry& entry = slots_[slot];
    if (!entry.member) return nullptr;
    if (entry.hash == hash && entry.member->key() == name) return entry.member;
  }
}

// Matches by node identity, not by text, but the name must be the one the entry was added under,
// as it sets where the probe starts. The 64-bit result leaves -1 distinct from every slot.
std::int64_t NameIndex::SlotOf(std::u16string_view name, const JsonNode* member) const {
  const std::uint64_t hash = HashOf(name);
  for (std::uint32_t slot = static_cast<std::uint32_t>(hash) & mask_;; slot = (slot + 1) & mask_) {
    const Entry& entry = slots_[slot];
    if (!entry.member) return -1;
    if (entry.member == member) return slot;
  }
}

// False means the member has no entry; true with a null previous means it heads its chain.
bool NameIndex::PreviousOf(std::u16string_view name, const JsonNode* member, JsonNode** previous) const {
  const std::int64_t slot = SlotOf(name, member);
  if (slot < 0) return false;
  *previous = slots_[slot].previous;
  return true;
}

// Needs a free slot, or the loop would not end. It neither checks for duplicates nor counts the
// entry.
void NameIndex::Place(const Entry& entry) {
  std::uint32_t slot = static_cast<std::uint32_t>(entry.hash) & mask_;
  while (slots_[slot].member) slot = (slot + 1) & mask_;
  slots_[slot] = entry;
}

bool NameIndex::Grow() {
  const std::size_t oldSlots = std::size_t{mask_} + 1;
  if (oldSlots >= (std::size_t{1} << 30)) return false;
  const std::size_t newSlots = oldSlots * 2;
  auto* entries = static_cast<Entry*>(AllocateBlock(heap_, sizeof(Entry) * newSlots, alignof(Entry)));
  if (!entries) return false;
  std::memset(entries, 0, sizeof(Entry) * newSlots);
  Entry* old = slots_;
  // Switched before the loop because Place writes through slots_ and mask_. The stored hashes
  // suffice to place the entries again.
  slots_ = entries;
  mask_ = static_cast<std::uint32_t>(newSlots - 1);
  for (std::size_t i = 0; i < oldSlots; ++i) {
    if (old[i].member) Place(old[i]);
  }
  FreeBlock(heap_, old, sizeof(Entry) * oldSlots, alignof(Entry));
  return true;
}

bool NameIndex::Add(std::u16string_view name, JsonNode* member, JsonNode* previous) {
  // Sixteen slots take 8 members; the ninth doubles them to 32.
  if (static_cast<std::uint32_t>(count_ + 1) > (mask_ + 1) / 2 && !Grow()) return false;
  Place(Entry{member, previous, HashOf(name)});
  ++count_;
  return true;
}

void NameIndex::SetPrevious(std::u16string_view name, const JsonNode* member, JsonNode* previous) {
  if (const std::int64_t slot = SlotOf(name, member); slot >= 0) slots_[slot].previous = previous;
}

void NameIndex::Replace(std::u16string_view name, const JsonNode* member, JsonNode* replacement) {
  // The hash and previous link stay valid because the replacement has the same name and chain
  // position.
  if (const std::int64_t slot = SlotOf(name, member); slot >= 0) slots_[slot].member = replacement;
}

void NameIndex::Remove(std::u16string_view name, const JsonNode* member) {
  std::int64_t found = SlotOf(name, member);
  if (found < 0) return;
  // Linear probing without tombstones: later entries of the same run move
  // back into the hole when their home slot allows it.
  auto hole = static_cast<std::uint32_t>(found);
  slots_[hole].member = nullptr;
  for (std::uint32_t slot = (hole + 1) & mask_; slots_[slot].member; slot = (slot + 1) & mask_) {
    // With 16 slots and the hole at 5, an entry in slot 7 moves if its home is 5 (2 >= 2) but
    // stays if it is 6 (1 < 2), since a probe from 6 would never visit slot 5 first. Masking the
    // differences keeps this right across the wrap.
    const std::uint32_t home = static_cast<std::uint32_t>(slots_[slot].hash) & mask_;
    // The entry may move to the hole when its home is not in (hole, slot].
    if (((slot - home) & mask_) >= ((slot - hole) & mask_)) {
      slots_[hole] = slots_[slot];
      slots_[slot].member = nullptr;
      hole = slot;
    }
  }
  --count_;
}

}  // namespace jdsales
