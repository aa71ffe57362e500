// Building the tree that a parsed tape stands for (json/tree/tape.h).
//
// The tape is replayed through the quick tree builder in the order the text
// had its values, so the tree is the one the lenient parser builds, down to
// hash chains, bucket counts, capacities and a repeated name replacing the
// earlier member in its place.
#pragma once

namespace jdsales {

class JsonNode;
struct Tape;

// Builds the members or elements of `root`, an emptied container of the
// tape's root type, from `tape`. False when memory runs out; the root is then
// left emptied, with the bucket count and capacity it had.
bool BuildTreeFromTape(JsonNode* root, const Tape& tape);

// Gives `root`, emptied while its content was still `tape`, the bucket count
// and list capacity that building the tree and emptying it would have left:
// a root parsed again starts from the same shape either way.
void ShapeAsIfBuilt(JsonNode* root, const Tape& tape);

}  // namespace jdsales
