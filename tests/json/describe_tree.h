// Test helpers: a compact text picture of a JSON tree, and a heap that counts
// what is still allocated from it.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>
#include <string>

#include "json/tree/json_node.h"
#include "json/tree/tree_walk.h"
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
          case JsonType::kObject:
            out += '{';
            break;
          case JsonType::kArray:
            out += '[';
            break;
          case JsonType::kNull:
            out += "null";
            break;
          case JsonType::kBool:
            out += node->boolValue() ? "true" : "false";
            break;
          case JsonType::kInteger:
            out += std::to_string(node->integerValue());
            break;
          case JsonType::kReal: {
            std::string value = std::to_string(node->realValue());
            while (value.size() > 1 && value.back() == '0') value.pop_back();
            if (value.back() == '.') value.pop_back();
            out += "R(" + value + ")";
            break;
          }
          case JsonType::kString:
            out += '"' + Utf16ToUtf8(node->stringValue()) + '"';
            break;
          case JsonType::kRaw:
            out += "raw";
            break;
        }
        return true;
      },
      [&out](const JsonNode* node, std::int32_t) {
        if (node->type() == JsonType::kObject) out += '}';
        if (node->type() == JsonType::kArray) out += ']';
      });
  return out;
}

// Every detail of a tree that its JSON text carries, as one text: types,
// names, string units, and number text forms (without the white space a
// top-level number token may keep). Two trees read the same exactly when
// their pictures are equal.
inline std::u16string ExactTree(const JsonNode* root) {
  std::u16string out;
  if (!root) return out;
  const auto trimmed = [](std::u16string text) {
    while (!text.empty() && text.back() <= 32) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && text[start] <= 32) ++start;
    return text.substr(start);
  };
  const auto counted = [&out](std::u16string_view text) {
    const std::string length = std::to_string(text.size());
    out += u'#';
    out.append(length.begin(), length.end());
    out += u':';
    out += text;
  };
  WalkTree(
      root,
      [&](const JsonNode* node, std::int32_t depth) {
        out += u'<';
        if (depth > 0 && node->parent() && node->parent()->type() == JsonType::kObject) counted(node->key());
        out += static_cast<char16_t>(u'0' + static_cast<int>(node->type()) + 1);
        switch (node->type()) {
          case JsonType::kString:
            counted(node->stringValue());
            break;
          case JsonType::kBool:
            out += node->boolValue() ? u'T' : u'F';
            break;
          case JsonType::kReal:
          case JsonType::kInteger:
          case JsonType::kRaw:
            counted(trimmed(node->TextForm()));
            break;
          default:
            break;
        }
        return true;
      },
      [&out](const JsonNode*, std::int32_t) { out += u'>'; });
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

// A counting heap that refuses every allocation past the number it allows
// (std::bad_alloc, as a resource does); Allow sets a new number.
class RefusingHeap : public std::pmr::memory_resource {
 public:
  explicit RefusingHeap(std::size_t allowed) : allowed_(allowed) {}
  std::size_t blocks() const { return counting_.blocks(); }
  void Allow(std::size_t allowed) { allowed_ = allowed; }

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (allowed_ == 0) throw std::bad_alloc();
    --allowed_;
    return counting_.allocate(bytes, alignment);
  }
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
    counting_.deallocate(block, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  CountingHeap counting_;
  std::size_t allowed_;
};

}  // namespace jdsales::test
