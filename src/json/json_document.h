// JsonDocument: a handle on one JSON value held as a tree of counted nodes.
//
// Texts that cross the document's boundary (the text to parse, a path) are
// GBK; inside, everything is UTF-16. Copies of a handle share one tree.
//
// The operations are declared in the order of the document's operation
// table; the numbered gaps are operations still to come.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/json_node.h"
#include "json/node_holder.h"

namespace jdsales {

class JsonDocument {
 public:
  // A handle with no root.
  JsonDocument() = default;
  // 0: destroy. Drops the handle's reference to the root.
  ~JsonDocument() = default;
  // 1: copy. The copy refers to the same root.
  JsonDocument(const JsonDocument&) = default;
  JsonDocument& operator=(const JsonDocument&) = default;
  JsonDocument(JsonDocument&&) noexcept = default;
  JsonDocument& operator=(JsonDocument&&) noexcept = default;

  // 2: gives the handle a new empty object root (other handles keep the old
  // tree) and, when `parse` is set, parses `text` into it. `error` is written
  // only when parsing or when the root cannot be made (-3).
  bool CreateFromText(std::string_view text, bool parse, bool decodeEscapes, std::int32_t& error,
                      std::int32_t& position);
  bool CreateFromText(std::string_view text, bool parse = true, bool decodeEscapes = false);

  // 3-4: (to come)

  // 5: the root node, taking no reference; nullptr before the first parse.
  JsonNode* Root() const { return root_.get(); }

  // 6-15: (to come)

  // 16: parses `text` into the existing root (made as an empty object first
  // when there is none), so every handle sharing the root sees the result.
  // True when `error` is 0; on failure the root is left emptied.
  bool ParseText(std::string_view text, bool decodeEscapes, std::int32_t& error, std::int32_t& position);
  bool ParseText(std::string_view text, bool decodeEscapes = false);

  // 17-74: (to come)

  // 75: the node at a GBK path read as a 64-bit integer; 0 for a missing
  // step, a wrong type, or a document without a root.
  std::int64_t GetInt64(std::string_view path) const;

  // 76-93: (to come)

 private:
  NodeHolder root_;
};

}  // namespace jdsales
