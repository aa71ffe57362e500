// Test helpers: a compact text picture of a JSON tree, and a heap that counts
// what is still allocated from it.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <string>

#include "json/json_node.h"
#include "json/tree_walk.h"
#include "platform/text.h"

namespace jdsales::test {

// {name:value,...} and [value,...] in member order; integers as digits,
// reals as R(value), strings in double quotes (contents as UTF-8, unescaped),
// null, true, false; "none" for no node.
inline std::string DescribeTree(const JsonNode* root) {
  if (!root) return "none";
  std::string out;
  WalkTree(
      root,
      [&out](const JsonNode* node, std::int32_t depth) {
        const JsonNode* parent = node->parent();
        if (depth > 0 && parent) {
          if (parent->Children()->Get(0) != node) out += ',';
          if (parent->type() == JsonType::kObject) out += Utf16ToUtf8(node->key()) + ':';
        }
        switch (node->type()) {
          case JsonType::kObject: out += '{'; break;
          case JsonType::kArray: out += '['; break;
          case JsonType::kNull: out += "null"; break;
          case JsonType::kBool: out += node->boolValue() ? "true" : "false"; break;
          case JsonType::kInteger: out += std::to_string(node->integerValue()); break;
          case JsonType::kReal: {
            std::string value = std::to_string(node->realValue());
            while (value.size() > 1 && value.back() == '0') value.pop_back();
            if (value.back() == '.') value.pop_back();
            out += "R(" + value + ")";
            break;
          }
          case JsonType::kString: out += '"' + Utf16ToUtf8(node->stringValue()) + '"'; break;
          case JsonType::kRaw: out += "raw"; break;
        }
        return true;
      },
      [&out](const JsonNode* node, std::int32_t) {
        if (node->type() == JsonType::kObject) out += '}';
        if (node->type() == JsonType::kArray) out += ']';
      });
  return out;
}

// A heap over new/delete that keeps count of the blocks and bytes it has
// handed out and not had back.
class CountingHeap : public std::pmr::memory_resource {
 public:
  std::size_t blocks() const { return blocks_; }
  std::size_t bytes() const { return bytes_; }
  std::size_t peakBytes() const { return peakBytes_; }

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    void* block = std::pmr::new_delete_resource()->allocate(bytes, alignment);
    ++blocks_;
    bytes_ += bytes;
    if (bytes_ > peakBytes_) peakBytes_ = bytes_;
    return block;
  }
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
    --blocks_;
    bytes_ -= bytes;
    std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::size_t blocks_ = 0;
  std::size_t bytes_ = 0;
  std::size_t peakBytes_ = 0;
};

}  // namespace jdsales::test
