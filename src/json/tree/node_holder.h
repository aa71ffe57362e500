// NodeHolder: a holder of one counted reference to a JsonNode, as the
// program's generic object holders hold any counted object: copying a holder
// adds a reference, emptying it releases one.
#pragma once

#include <utility>

#include "json/tree/json_node.h"

namespace jdsales {

class NodeHolder {
 public:
  NodeHolder() = default;
  // Takes over a reference the caller already owns.
  static NodeHolder Adopt(JsonNode* node) {
    NodeHolder holder;
    holder.node_ = node;
    return holder;
  }
  NodeHolder(const NodeHolder& other) : node_(other.node_) {
    if (node_) node_->AddRef();
  }
  NodeHolder(NodeHolder&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  NodeHolder& operator=(NodeHolder other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~NodeHolder() { Reset(); }

  void Reset() {
    if (JsonNode* node = std::exchange(node_, nullptr)) node->Release();
  }
  // Gives up the reference without releasing it: it passes to the caller.
  JsonNode* Take() { return std::exchange(node_, nullptr); }
  JsonNode* get() const { return node_; }
  explicit operator bool() const { return node_ != nullptr; }

 private:
  JsonNode* node_ = nullptr;
};

}  // namespace jdsales
