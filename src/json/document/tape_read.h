// Reading a parsed document's tape (json/tree/tape.h) at a path, for the
// document's read-only path operations on a root whose tree is not made yet.
//
// The answers are the tree's: a member name found more than once answers
// with its last value, as the tree keeps the last; numbers are read from
// their literals by the same readers that made the tree's values. What the
// tape cannot tell without the tree's work (a member at a position of an
// object, whose member order depends on repeated names) is left to the tree,
// and so is every lookup once the tape's scan budget is spent: a caller that
// looks up many members pays for the hash tables once instead of for a scan
// each time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/tree/scalar_view.h"
#include "json/tree/tape.h"

namespace jdsales {

enum class TapeFind {
  kFound,    // the value's word is at the index
  kMissing,  // a step is missing: the tree would find no node either
  kUseTree,  // the tree must answer
};

struct TapeSpot {
  TapeFind result = TapeFind::kUseTree;
  std::size_t index = 0;
};

TapeSpot FindOnTape(const Tape& tape, std::u16string_view path);

// The type of the value at a word.
JsonType TapeTypeAt(const Tape& tape, std::size_t index);
// What the typed readers see of it (json/tree/scalar_view.h).
ScalarView TapeScalarAt(const Tape& tape, std::size_t index);
// Its text form, as JsonNode::TextForm gives it: a number's literal, "null",
// "true" or "false"; empty for strings and containers.
std::u16string TapeTextFormAt(const Tape& tape, std::size_t index);
// As ReadText (json/document/value_read.h): the text form, or a string's text.
std::u16string TapeTextAt(const Tape& tape, std::size_t index);

}  // namespace jdsales
