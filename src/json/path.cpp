#include "json/path.h"

#include <cmath>
#include <limits>
#include <new>

#include "json/json_node.h"
#include "json/numbers.h"

namespace jdsales {

namespace {

constexpr bool IsPathSpecial(char16_t c) { return c == u'.' || c == u'[' || c == u']' || c == u'\\'; }

}  // namespace

SplitPath::SplitPath(std::u16string_view path) {
  try {
    if (path.find(u'\\') == std::u16string_view::npos) {
      // Nothing to unescape: the segments can refer to the caller's text.
      path_ = path;
    } else {
      text_.assign(path);
      path_ = text_;
    }
    Split();
  } catch (const std::bad_alloc&) {
    // Out of memory: the path is shortened to the segments made so far. The
    // text was copied before any segment was made, so their views stay valid.
  }
}

void SplitPath::Split() {
  std::size_t n = path_.size();
  std::size_t segmentStart = 0;
  std::size_t bracketStart = 0;
  bool bracketSeen = false;
  const auto addName = [&](std::size_t end) {
    if (end > segmentStart) {
      segments_.push_back(PathSegment{PathSegmentKind::kName, path_.substr(segmentStart, end - segmentStart), 0});
    }
  };
  for (std::size_t j = 0; j <= n; ++j) {
    const char16_t ch = j < n ? path_[j] : u'\0';
    if (ch == u'\\' && j + 1 < n && IsPathSpecial(path_[j + 1])) {
      // The escaped character takes the backslash's place as an ordinary
      // one. Only a path with a backslash gets here, and it is our own copy.
      text_.erase(j, 1);
      path_ = text_;
      --n;
      continue;
    }
    if (ch == u'.' || j == n) {
      addName(j);
      segmentStart = j + 1;
    } else if (ch == u'[') {
      bracketStart = j + 1;
      bracketSeen = true;
      addName(j);
      segmentStart = j + 1;
    } else if (ch == u']') {
      if (bracketSeen) {
        const std::u16string_view digits = path_.substr(bracketStart, j - bracketStart);
        segments_.push_back(PathSegment{PathSegmentKind::kIndex, {}, WideToInt32(digits)});
      }
      segmentStart = j + 1;
    }
  }
}

JsonNode* WalkPath(JsonNode* start, const std::vector<PathSegment>& segments) {
  JsonNode* node = start;
  for (const PathSegment& segment : segments) {
    if (!node) return nullptr;
    if (segment.kind == PathSegmentKind::kName) {
      node = node->FindMember(segment.name);
    } else if (segment.kind == PathSegmentKind::kIndex) {
      node = node->ChildAt(segment.index);
    }
  }
  return node;
}

JsonNode* ResolvePath(JsonNode* start, std::u16string_view path) {
  const SplitPath split(path);
  return WalkPath(start, split.segments());
}

std::int64_t ReadInt64(const JsonNode* node) {
  if (!node) return 0;
  switch (node->type()) {
    case JsonType::kReal: {
      const double value = node->realValue();
      constexpr double kLimit = 9223372036854775808.0;  // 2^63
      if (std::isnan(value) || value >= kLimit || value < -kLimit) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(value);
    }
    case JsonType::kInteger:
      return node->integerValue();
    case JsonType::kBool:
      return node->boolValue() ? 1 : 0;
    case JsonType::kString:
      return WideToInt64(node->stringValue());
    default:
      return 0;
  }
}

}  // namespace jdsales
