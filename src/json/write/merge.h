// Merging one object into another, and moving all members or elements.
#pragma once

namespace jdsales {

class JsonNode;

// Merges the members of `source` into `target`, level by level: a member
// both have is merged in turn when both values are objects and otherwise
// takes a copy of the source's value (in the target member's place); a member
// only the source has is added (as a copy, at the end) when `addMissing` is
// set. `target` is made an object first if it is not one. Walks with its own
// stack. False when `source` is no object or memory runs out (what was merged
// by then stays).
bool MergeObject(JsonNode* target, const JsonNode* source, bool addMissing);

// Moves all members of the object `source` into `target` (made an object if
// it is not one), replacing members of the same names in their places;
// `source` is left empty; when memory runs out, what was not moved by then
// is released.
bool MoveMembers(JsonNode* target, JsonNode* source);
// Moves all elements of the array `source` to the end of `target` (made an
// array if it is not one); `source` is left empty, and when memory runs out
// what was not moved by then is released.
bool MoveElements(JsonNode* target, JsonNode* source);

}  // namespace jdsales
