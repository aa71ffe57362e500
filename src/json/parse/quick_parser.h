// The quick path of the parser, for texts that are plain JSON.
//
// Most texts a document reads are a well-formed object or array with no
// leniency in them. This path reads those in one tight pass and builds the
// same tree the lenient parser would. At the first thing it does not take
// (a leniency, an error, a bare value at the top, memory running out) it
// gives up and the lenient parser reads the text from the start, so errors
// and their positions always come from the lenient parser.
#pragma once

#include <cstdint>

namespace jdsales {

class JsonNode;

// Parses `length` units of `text` into `root` (emptied first). True when the
// tree is built; false when the text needs the lenient parser, with what was
// built left in `root` for that parser to empty.
bool ParseQuick(JsonNode* root, const char16_t* text, std::int32_t length, bool decodeEscapes);

}  // namespace jdsales
