// The quick path of the parser, for texts that are plain JSON.
//
// Most texts a document reads are a well-formed object or array with no
// leniency in them. This path reads those in one tight pass into a tape
// (json/tree/tape.h) that the root holds; the tree made from it when a node
// is first looked at is the one the lenient parser would build (see
// tape_build.h). At the first thing it does not take
// (a leniency, an error, a bare value at the top, memory running out) it
// gives up and the lenient parser reads the text from the start, so errors
// and their positions always come from the lenient parser.
#pragma once

#include <cstdint>

namespace jdsales {

class JsonNode;

// Parses `length` units of `text` into `root` (emptied first). True when the
// root holds the text's tape; false when the text needs the lenient parser,
// with the root left an emptied container.
bool ParseQuick(JsonNode* root, const char16_t* text, std::int32_t length, bool decodeEscapes);

}  // namespace jdsales
