// The one-pass JSON parser over UTF-16 text.
//
// Lenient by design: strings and names may be quoted with ' as well as ",
// names may be bare, empty array elements and a comma before } are skipped,
// the comma may be left out after a nested container, numbers such as +7 or
// .5 are read, and content after a complete top-level value is read into the
// same root.
#pragma once

#include <cstdint>

namespace jdsales {

class JsonNode;

// Results of a parse. The numbers are those the program's callers have always
// been given (0, then -2 to -6), so they stay as they are.
enum class ParseCode : std::int32_t {
  kOk = 0,
  kNoText = -2,          // no root, no text, or length 0
  kNoMemory = -3,        // a node, container or the stack could not be made
  kWrongStructure = -4,  // misplaced { or [, bad or empty member name
  kUnclosed = -5,        // the text ended inside an object or array
  kBadToken = -6,        // a token that is no value
};

struct ParseOutcome {
  ParseCode code = ParseCode::kOk;
  // 0-based index in UTF-16 units where scanning stood; 0 after a success.
  std::int32_t position = 0;
};

// Parses `length` units of `text` (text[length] must be a zero terminator)
// into `root`, which is emptied first and again after a failure. With
// `decodeEscapes`, \uXXXX escapes become the unit they name; otherwise they
// stay in strings as written.
ParseOutcome ParseWide(JsonNode* root, const char16_t* text, std::int32_t length, bool decodeEscapes);

// The same, always by the lenient scanner: plain JSON gives the same tree
// either way (ParseWide reads plain JSON by the quick path,
// json/parse/quick_parser.h).
ParseOutcome ParseWideLenient(JsonNode* root, const char16_t* text, std::int32_t length, bool decodeEscapes);

}  // namespace jdsales
