// Tape: the compact form of a parsed document before its nodes are made.
//
// The quick path of the parser writes one 8-byte word per value, plus one per
// member name, instead of a node per value: a reader that wants one number
// out of a large reply need not pay for a tree it never looks at. The words
// sit in the document's own heap, so the heap's footprint counts them.
//
// A word holds a tag in its low 4 bits and two fields above it, A (32 bits)
// and B (28 bits):
//   name, string  A: offset of the UTF-16 units in `units`, B: their count
//   integer, real A: offset of the number's literal in `bytes` (ASCII, one
//                    byte a character, not yet read as a value), B: length
//   object, array A: the index just past the container's end word,
//                 B: its members (name and value pairs) or elements
//   end           A: the index of the container's start word
// Members are a name word followed by the value's words. A container root
// node whose content is a tape carries JsonNode's tape flag; the first node
// level access to its content builds the tree from the tape (see
// JsonNode::members) and frees the tape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/memory/heap.h"

namespace jdsales {

class JsonNode;

enum class TapeTag : std::uint8_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kInteger = 3,
  kReal = 4,
  kString = 5,
  kName = 6,
  kObject = 7,
  kArray = 8,
  kEnd = 9,
};

struct Tape {
  // Field limits: a text that needs more is left to the lenient parser.
  static constexpr std::uint64_t kMaxA = 0xFFFFFFFFu;
  static constexpr std::uint64_t kMaxB = (std::uint64_t{1} << 28) - 1;

  static std::uint64_t Word(TapeTag tag, std::uint64_t a = 0, std::uint64_t b = 0) {
    return static_cast<std::uint64_t>(tag) | (a << 4) | (b << 36);
  }
  static TapeTag TagOf(std::uint64_t word) { return static_cast<TapeTag>(word & 15); }
  static std::uint32_t AOf(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 4); }
  static std::uint32_t BOf(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 36); }

  TapeTag tag(std::size_t index) const { return TagOf(words[index]); }
  // The units of a name or string word.
  std::u16string_view Units(std::size_t index) const {
    return std::u16string_view(units + AOf(words[index]), BOf(words[index]));
  }
  // The literal of a number word.
  std::string_view Literal(std::size_t index) const {
    return std::string_view(bytes + AOf(words[index]), BOf(words[index]));
  }
  // The index just past the value that starts at `index`.
  std::size_t After(std::size_t index) const {
    const TapeTag t = tag(index);
    return t == TapeTag::kObject || t == TapeTag::kArray ? AOf(words[index]) : index + 1;
  }

  Heap* heap = nullptr;
  // What the root's value field held before the tape took its place: its
  // emptied member table or element list, with the bucket count and
  // capacity that the tree built from the tape starts from.
  void* container = nullptr;
  // Builds the tree under `root` (an emptied container whose content is no
  // longer this tape) from the tape; false when memory runs out, with the
  // root left emptied. Set by the parser, which owns the tree's rules.
  bool (*build)(JsonNode* root, const Tape& tape) = nullptr;
  // For a root emptied before its tree was made: gives its container the
  // shape the emptied tree would have left.
  void (*keepShape)(JsonNode* root, const Tape& tape) = nullptr;
  // Members and elements that path reads may still step over before the
  // document is better served by its tree (see JsonDocument).
  mutable std::int64_t scanBudget = 0;

  std::uint64_t* words = nullptr;
  std::size_t wordCount = 0;
  std::size_t wordCapacity = 0;
  char16_t* units = nullptr;
  std::size_t unitCount = 0;
  std::size_t unitCapacity = 0;
  char* bytes = nullptr;
  std::size_t byteCount = 0;
  std::size_t byteCapacity = 0;
};

// A new empty tape on `heap`; nullptr when memory runs out.
Tape* CreateTape(Heap* heap);
// Frees the tape and its buffers.
void DestroyTape(Tape* tape);

// Grows a buffer of `T` on the tape's heap to hold at least `needed` items,
// geometrically; false when memory runs out (the buffer is then unchanged).
bool GrowTapeWords(Tape& tape, std::size_t needed);
bool GrowTapeUnits(Tape& tape, std::size_t needed);
bool GrowTapeBytes(Tape& tape, std::size_t needed);
// Gives each buffer exactly its content's room when it holds much more, so
// that a finished tape holds little growth slack. Best effort: a buffer that
// cannot be moved keeps its room.
void TrimTape(Tape& tape);

// The value of an integer's literal, as the parser reads it: up to 18 digits
// directly, anything longer or less plain by the integer reader (saturating).
std::int64_t TapeIntegerValue(std::string_view literal);

}  // namespace jdsales
