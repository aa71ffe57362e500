#include "json/tree/tape.h"

#include <cstring>
#include <new>

#include "json/memory/arena_heap.h"
#include "json/parse/numbers.h"

namespace jdsales {

namespace {

// Buffers of a tape are plain bytes, 8-aligned: on an arena, blocks apart
// from its pools (no exception on the way to nullptr), so that the tree made
// from the tape finds the pools as the parse found them; the resource's
// otherwise.
void* Take(Heap* heap, std::size_t bytes) {
  if (ArenaHeap* arena = ArenaHeap::From(heap)) return arena->AllocateApart(bytes);
  return AllocateBlock(heap, bytes, 8);
}

void Give(Heap* heap, void* block, std::size_t bytes) {
  if (!block) return;
  if (ArenaHeap* arena = ArenaHeap::From(heap)) {
    arena->DeallocateApart(block, bytes);
  } else {
    FreeBlock(heap, block, bytes, 8);
  }
}

// Gives a buffer of `count` items room for `capacity` items: the arena
// resizes its big blocks in place or by remapping, without a copy.
template <typename T>
bool Move(Heap* heap, T*& data, std::size_t count, std::size_t& capacity, std::size_t newCapacity) {
  void* moved;
  if (!data) {
    moved = Take(heap, newCapacity * sizeof(T));
  } else if (ArenaHeap* arena = ArenaHeap::From(heap)) {
    moved = arena->ReallocateApart(data, capacity * sizeof(T), newCapacity * sizeof(T));
  } else {
    moved = Take(heap, newCapacity * sizeof(T));
    if (moved && count) std::memcpy(moved, data, count * sizeof(T));
    if (moved) Give(heap, data, capacity * sizeof(T));
  }
  if (!moved) return false;
  data = static_cast<T*>(moved);
  capacity = newCapacity;
  return true;
}

template <typename T>
bool Grow(Heap* heap, T*& data, std::size_t count, std::size_t& capacity, std::size_t needed) {
  std::size_t next = capacity < 16 ? 16 : capacity * 2;
  while (next < needed) next *= 2;
  return Move(heap, data, count, capacity, next);
}

// A buffer whose unused room is more than a quarter of it, and more than a
// few kilobytes, is cut to its content's size.
template <typename T>
void Trim(Heap* heap, T*& data, std::size_t count, std::size_t& capacity) {
  const std::size_t unused = (capacity - count) * sizeof(T);
  if (unused < 4096 || unused * 4 < capacity * sizeof(T)) return;
  Move(heap, data, count, capacity, count);
}

}  // namespace

Tape* CreateTape(Heap* heap) {
  void* block = Take(heap, sizeof(Tape));
  if (!block) return nullptr;
  auto* tape = new (block) Tape();
  tape->heap = heap;
  return tape;
}

void DestroyTape(Tape* tape) {
  if (!tape) return;
  Heap* heap = tape->heap;
  Give(heap, tape->words, tape->wordCapacity * sizeof(std::uint64_t));
  Give(heap, tape->units, tape->unitCapacity * sizeof(char16_t));
  Give(heap, tape->bytes, tape->byteCapacity);
  tape->~Tape();
  Give(heap, tape, sizeof(Tape));
}

bool GrowTapeWords(Tape& tape, std::size_t needed) {
  return Grow(tape.heap, tape.words, tape.wordCount, tape.wordCapacity, needed);
}

bool GrowTapeUnits(Tape& tape, std::size_t needed) {
  return Grow(tape.heap, tape.units, tape.unitCount, tape.unitCapacity, needed);
}

bool GrowTapeBytes(Tape& tape, std::size_t needed) {
  return Grow(tape.heap, tape.bytes, tape.byteCount, tape.byteCapacity, needed);
}

void TrimTape(Tape& tape) {
  Trim(tape.heap, tape.words, tape.wordCount, tape.wordCapacity);
  Trim(tape.heap, tape.units, tape.unitCount, tape.unitCapacity);
  Trim(tape.heap, tape.bytes, tape.byteCount, tape.byteCapacity);
}

std::int64_t TapeIntegerValue(std::string_view literal) {
  const bool negative = !literal.empty() && literal[0] == '-';
  const std::string_view digits = literal.substr(negative ? 1 : 0);
  bool plain = !digits.empty() && digits.size() <= 18;
  for (std::size_t i = 0; plain && i < digits.size(); ++i) plain = digits[i] >= '0' && digits[i] <= '9';
  if (plain) {
    // Up to 18 digits cannot overflow.
    std::int64_t value = 0;
    for (char d : digits) value = value * 10 + (d - '0');
    return negative ? -value : value;
  }
  std::u16string wide(literal.begin(), literal.end());
  return WideToInt64(wide);
}

}  // namespace jdsales
