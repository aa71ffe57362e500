/*
 * Answers path lookups and value reads from the flat words of a parsed text, without building
 * nodes. FindOnTape follows the path step by step, moving a word index from the root at 0 to the
 * value, and its result tells the caller whether to use that index, to report nothing found, or to
 * ask the tree. The readers then take the index of a found value. Lookups share the tape's scan
 * budget and lower it even though the tape is passed as const.
 */
#include "json/document/tape_read.h"

#include <vector>

#include "json/parse/numbers.h"
#include "json/tree/path.h"

namespace jdsales {

namespace {

// The word of member `name` of the object at `at`, the last of that name;
// 0 when there is none (no value is at index 0 but the root).
std::size_t LastMember(const Tape& tape, std::size_t at, std::u16string_view name) {
  // A name takes one word and its value starts at the next, so After(i + 1) lands on the following
  // name. The scan goes on after a match, because a later member of the same name must win.
  const std::size_t end = Tape::AOf(tape.words[at]) - 1;
  std::size_t found = 0;
  for (std::size_t i = at + 1; i < end; i = tape.After(i + 1)) {
    if (tape.Units(i) == name) found = i + 1;
  }
  return found;
}

// The word of element `index` (in range) of the array at `at`.
std::size_t Element(const Tape& tape, std::size_t at, std::int32_t index) {
  std::size_t i = at + 1;
  for (std::int32_t n = 0; n < index; ++n) i = tape.After(i);
  return i;
}

}  // namespace

TapeSpot FindOnTape(const Tape& tape, std::u16string_view path) {
  const SplitPath split(path);
  std::size_t at = 0;
  for (const PathSegment& segment : split.segments()) {
    const TapeTag tag = tape.tag(at);
    const bool container = tag == TapeTag::kObject || tag == TapeTag::kArray;
    const std::int64_t count = container ? Tape::BOf(tape.words[at]) : 0;
    if (segment.kind == PathSegmentKind::kName) {
      if (tag != TapeTag::kObject) return TapeSpot{TapeFind::kMissing};
      // A name scan passes over all `count` members, so that is its price. With 10 left and 12
      // members the budget falls to -2, and since lookups only lower it, later scans go to the
      // tree as well.
      if ((tape.scanBudget -= count) < 0) return TapeSpot{};
      at = LastMember(tape, at, segment.name);
      if (at == 0) return TapeSpot{TapeFind::kMissing};
      continue;
    }
    // An object has at most as many members in its tree as on the tape.
    if (segment.index < 0 || segment.index >= count) return TapeSpot{TapeFind::kMissing};
    // {"a":1,"a":2} counts 2 here but has one member in the tree, so index 1 cannot be judged from
    // the tape.
    if (tag == TapeTag::kObject) return TapeSpot{};
    if ((tape.scanBudget -= segment.index) < 0) return TapeSpot{};
    at = Element(tape, at, segment.index);
  }
  return TapeSpot{TapeFind::kFound, at};
}

JsonType TapeTypeAt(const Tape& tape, std::size_t index) {
  switch (tape.tag(index)) {
    case TapeTag::kNull:
      return JsonType::kNull;
    case TapeTag::kFalse:
    case TapeTag::kTrue:
      return JsonType::kBool;
    case TapeTag::kInteger:
      return JsonType::kInteger;
    case TapeTag::kReal:
      return JsonType::kReal;
    case TapeTag::kString:
      return JsonType::kString;
    case TapeTag::kObject:
      return JsonType::kObject;
    case TapeTag::kArray:
      return JsonType::kArray;
    default:
      return JsonType::kRaw;
  }
}

ScalarView TapeScalarAt(const Tape& tape, std::size_t index) {
  ScalarView view;
  view.type = TapeTypeAt(tape, index);
  switch (tape.tag(index)) {
    case TapeTag::kTrue:
      view.boolean = true;
      break;
    case TapeTag::kInteger:
      view.integer = TapeIntegerValue(tape.Literal(index));
      break;
    case TapeTag::kReal:
      view.real = ReadRealNarrow(tape.Literal(index));
      break;
    case TapeTag::kString:
      view.string = tape.Units(index);
      break;
    default:
      break;
  }
  return view;
}

std::u16string TapeTextFormAt(const Tape& tape, std::size_t index) {
  switch (tape.tag(index)) {
    case TapeTag::kNull:
      return u"null";
    case TapeTag::kFalse:
      return u"false";
    case TapeTag::kTrue:
      return u"true";
    case TapeTag::kInteger:
    case TapeTag::kReal: {
      const std::string_view literal = tape.Literal(index);
      // Widening byte by byte is exact for the ASCII of a number. The literal is kept as written,
      // so 1.50 stays 1.50.
      return std::u16string(literal.begin(), literal.end());
    }
    default:
      return std::u16string();
  }
}

std::u16string TapeTextAt(const Tape& tape, std::size_t index) {
  if (tape.tag(index) == TapeTag::kString) return std::u16string(tape.Units(index));
  return TapeTextFormAt(tape, index);
}

}  // namespace jdsales
