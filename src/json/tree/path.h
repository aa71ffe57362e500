// Paths into a JSON tree: "data.totalUV", "list[0].name", "a\.b".
//
// '.' separates member names, "[n]" is an index (an element of an array, or
// the member at that position of an object's member order), a backslash makes
// the next '.', '[', ']' or '\' an ordinary character. Empty names are never
// made, so "a..b", ".a.b" and "a.b." all walk a then b; names are compared
// case-sensitively and nothing is trimmed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jdsales {

class JsonNode;

enum class PathSegmentKind : std::int32_t { kName = 1, kIndex = 2 };

struct PathSegment {
  PathSegmentKind kind = PathSegmentKind::kName;
  std::u16string_view name;  // into the owning SplitPath; empty for an index
  std::int32_t index = 0;    // 0 for a name
};

// A path split into its steps. The segments refer to the caller's path
// when it has no backslash, otherwise to the object's own copy with the
// escaping backslashes removed: keep the path alive while the segments are
// used.
class SplitPath {
 public:
  explicit SplitPath(std::u16string_view path);
  SplitPath(const SplitPath&) = delete;
  SplitPath& operator=(const SplitPath&) = delete;

  const std::vector<PathSegment>& segments() const { return segments_; }

 private:
  void Split();

  std::u16string text_;  // a copy, only for a path with backslashes
  std::u16string_view path_;
  std::vector<PathSegment> segments_;
};

// Walks the segments from `start`; nullptr as soon as a step is missing. No
// segments: `start` itself. No reference is taken on the node found.
JsonNode* WalkPath(JsonNode* start, const std::vector<PathSegment>& segments);
JsonNode* ResolvePath(JsonNode* start, std::u16string_view path);

// The node as a 64-bit integer: an integer's value, a real truncated toward
// zero (INT64_MIN when outside the range or not a number), 0 or 1 for a
// bool, a string's leading decimal number; 0 for none and every other type.
std::int64_t ReadInt64(const JsonNode* node);

}  // namespace jdsales
