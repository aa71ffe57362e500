// Walking a path for writing: the steps that are missing are made.
#pragma once

#include <vector>

#include "json/tree/path.h"

namespace jdsales {

class JsonNode;

// Walks the segments from `start` like WalkPath, making what is missing on
// the way:
//   - a name step on a node that is no object first makes it an empty object
//     (in place, dropping what it held), and a missing member is put as null;
//   - an index step on an array fills it with nulls up to and including the
//     index; on an object it takes the member at that position, which must
//     exist (a member cannot be made without a name); on any other node it
//     first makes it an empty array.
// nullptr when a step cannot be made (a negative index, an object position
// past its members, memory running out); steps made before then stay.
JsonNode* MakePath(JsonNode* start, const std::vector<PathSegment>& segments);

}  // namespace jdsales
