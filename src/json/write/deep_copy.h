// Deep copies of JSON trees.
#pragma once

#include "json/memory/heap.h"
#include "json/tree/node_holder.h"

namespace jdsales {

class JsonNode;

// A copy of `source` and everything below it, made on `heap`: same types,
// values, text forms (raw nodes included), member names and order. The copy
// has count 1, no parent and no key; nullptr when `source` is nullptr or
// memory runs out (nothing is left behind then). Walks with its own stack,
// so trees of any depth are copied.
JsonNode* DeepCopy(const JsonNode* source, Heap* heap);

// A copy of `source` as the root of a tree of its own, on a private heap
// that goes away with the last of its nodes.
NodeHolder DeepCopyAsRoot(const JsonNode* source);

// A new empty object as the root of a tree of its own, as parsing makes.
NodeHolder MakeOwnRoot();

}  // namespace jdsales
