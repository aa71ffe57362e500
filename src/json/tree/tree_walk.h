// Depth-first walks over a JSON tree with an explicit stack, so that trees
// of any depth can be walked (copied, written out, compared) without
// recursing on the C++ stack.
#pragma once

#include <cstdint>
#include <vector>

#include "json/tree/json_node.h"

namespace jdsales {

// Calls enter(node, depth) for `root` and every node below it in member /
// element order, and leave(node, depth) once all of a node's children are
// done. When enter returns false, the node's children are skipped (leave is
// still called). The tree must not change during the walk.
template <typename Enter, typename Leave>
void WalkTree(const JsonNode* root, Enter&& enter, Leave&& leave) {
  if (!root) return;
  struct Frame {
    const JsonNode* node;
    std::int32_t nextChild;
    bool descend;
  };
  std::vector<Frame> frames;
  frames.push_back(Frame{root, 0, enter(root, std::int32_t{0})});
  while (!frames.empty()) {
    Frame& top = frames.back();
    const NodeList* children = top.descend ? top.node->Children() : nullptr;
    if (children && top.nextChild < children->count()) {
      const JsonNode* child = children->Get(top.nextChild++);
      const auto depth = static_cast<std::int32_t>(frames.size());
      const bool descend = enter(child, depth);
      frames.push_back(Frame{child, 0, descend});
      continue;
    }
    const JsonNode* done = top.node;
    frames.pop_back();
    leave(done, static_cast<std::int32_t>(frames.size()));
  }
}

}  // namespace jdsales
