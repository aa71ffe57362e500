#include "json/tree/path.h"

#include <new>

#include "json/parse/numbers.h"
#include "json/tree/json_node.h"
#include "json/tree/scalar_view.h"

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

namespace {

// Calls step(segment) for each step of a path, in order; stops early when
// step returns false. `own`, when given, is the path's own copy: an escaping
// backslash is taken out of it, and the character it escapes is an ordinary
// one. Without it the path must have no backslash.
template <typename Step>
void ForEachSegment(std::u16string_view path, std::u16string* own, Step&& step) {
  std::size_t n = path.size();
  std::size_t segmentStart = 0;
  std::size_t bracketStart = 0;
  bool bracketSeen = false;
  const auto name = [&](std::size_t end) {
    return end <= segmentStart ||
           step(PathSegment{PathSegmentKind::kName, path.substr(segmentStart, end - segmentStart), 0});
  };
  for (std::size_t j = 0; j <= n; ++j) {
    const char16_t ch = j < n ? path[j] : u'\0';
    if (own && ch == u'\\' && j + 1 < n && IsPathSpecial(path[j + 1])) {
      own->erase(j, 1);
      path = *own;
      --n;
      continue;  // past the escaped character
    }
    if (ch == u'.' || j == n) {
      if (!name(j)) return;
      segmentStart = j + 1;
    } else if (ch == u'[') {
      bracketStart = j + 1;
      bracketSeen = true;
      if (!name(j)) return;
      segmentStart = j + 1;
    } else if (ch == u']') {
      if (bracketSeen) {
        const std::u16string_view digits = path.substr(bracketStart, j - bracketStart);
        if (!step(PathSegment{PathSegmentKind::kIndex, {}, WideToInt32(digits)})) return;
      }
      segmentStart = j + 1;
    }
  }
}

// One step of a walk; nullptr when it is missing.
JsonNode* Step(JsonNode* node, const PathSegment& segment) {
  if (segment.kind == PathSegmentKind::kName) return node->FindMember(segment.name);
  return node->ChildAt(segment.index);
}

}  // namespace

void SplitPath::Split() {
  // Segments made before an escape is taken out of the copy still view the
  // right characters: only text after them moves.
  ForEachSegment(path_, text_.empty() ? nullptr : &text_, [this](const PathSegment& segment) {
    segments_.push_back(segment);
    return true;
  });
  if (!text_.empty()) path_ = text_;
}

JsonNode* WalkPath(JsonNode* start, const std::vector<PathSegment>& segments) {
  JsonNode* node = start;
  for (const PathSegment& segment : segments) {
    if (!node) return nullptr;
    node = Step(node, segment);
  }
  return node;
}

JsonNode* ResolvePath(JsonNode* start, std::u16string_view path) {
  if (path.find(u'\\') != std::u16string_view::npos) {
    const SplitPath split(path);
    return WalkPath(start, split.segments());
  }
  // The usual path: walked as it is split, with nothing to keep.
  JsonNode* node = start;
  ForEachSegment(path, nullptr, [&node](const PathSegment& segment) {
    if (node) node = Step(node, segment);
    return node != nullptr;
  });
  return node;
}

std::int64_t ReadInt64(const JsonNode* node) { return ReadInt64(ScalarOf(node)); }

}  // namespace jdsales
