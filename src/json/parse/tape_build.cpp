/*
 * Replays a parsed tape through the quick tree builder to fill an emptied root, or only gives the
 * root the shape such a build would have left. The replay keeps a frame for each open container
 * and one shared stack of children, where an inner container's children lie above those of its
 * parent. An end word closes the innermost frame and hands its children over together. When a step
 * fails, the containers still open are closed first, then the root is emptied and gets its old
 * shape back.
 */
#include "json/parse/tape_build.h"

#include <cstdint>
#include <new>
#include <string_view>
#include <unordered_set>

#include "json/memory/arena_heap.h"
#include "json/parse/quick_tree_builder.h"
#include "json/parse/small_stack.h"
#include "json/tree/json_node.h"
#include "json/tree/tape.h"

namespace jdsales {

namespace {

class TreeFromTape {
 public:
  TreeFromTape(JsonNode* root, const Tape& tape) : root_(root), tape_(tape), builder_(root) {}

  bool Run();

 private:
  struct Frame {
    JsonNode* node;
    std::size_t firstChild;  // where its members or elements start in children_
    bool object;
  };

  JsonNode* NewValue(JsonNode* parent, std::u16string_view key, std::size_t index);
  bool AddChild(Frame& frame, JsonNode* node);
  bool Close();
  // After running out of memory: every node made so far goes into its
  // container's member order or elements, so that emptying the root frees
  // them all.
  void FinishOpenContainers();
  void ReleaseChildren(std::size_t first);

  JsonNode* root_;
  const Tape& tape_;
  QuickTreeBuilder builder_;
  SmallStack<Frame, 64> frames_;
  SmallStack<JsonNode*, 512> children_;
};

// Word 0 is the root itself: its frame is pushed by hand, the loop starts at word 1, and the
// root's own end word closes that frame.
bool TreeFromTape::Run() {
  const QuickTreeBuilder::RootShape shape = QuickTreeBuilder::ShapeOf(root_);
  bool built = frames_.Push(Frame{root_, 0, tape_.tag(0) == TapeTag::kObject});
  for (std::size_t i = 1; built && i < tape_.wordCount; ++i) {
    TapeTag tag = tape_.tag(i);
    if (tag == TapeTag::kEnd) {
      built = Close();
      continue;
    }
    std::u16string_view key;
    if (tag == TapeTag::kName) {
      key = tape_.Units(i);
      tag = tape_.tag(++i);
    }
    Frame& frame = frames_.Top();
    JsonNode* node = NewValue(frame.node, key, i);
    built = node && AddChild(frame, node);
    if (built && (tag == TapeTag::kObject || tag == TapeTag::kArray)) {
      // The node is already in children_, so its own children start right after it. For
      // {"a":[1,2]} the array is entry 0 and its frame starts at 1; its end word hands over
      // entries 1 and 2 and cuts children_ back to one entry.
      built = frames_.Push(Frame{node, children_.size(), tag == TapeTag::kObject});
    }
  }
  if (built) return true;
  FinishOpenContainers();
  // Empty keeps the bucket count and capacity reached so far, so the shape read at the start is
  // put back after it.
  root_->Empty();
  QuickTreeBuilder::RestoreShape(root_, shape);
  return false;
}

JsonNode* TreeFromTape::NewValue(JsonNode* parent, std::u16string_view key, std::size_t index) {
  switch (tape_.tag(index)) {
    case TapeTag::kObject:
      return builder_.NewObject(parent, key);
    case TapeTag::kArray:
      return builder_.NewArray(parent, key);
    case TapeTag::kString:
      return builder_.NewString(parent, key, tape_.Units(index));
    case TapeTag::kInteger: {
      const std::string_view literal = tape_.Literal(index);
      return builder_.NewInteger(parent, key, TapeIntegerValue(literal), literal);
    }
    case TapeTag::kReal:
      return builder_.NewReal(parent, key, tape_.Literal(index));
    case TapeTag::kTrue:
      return builder_.NewBool(parent, key, true);
    case TapeTag::kFalse:
      return builder_.NewBool(parent, key, false);
    case TapeTag::kNull:
      return builder_.NewNull(parent, key);
    default:
      // A tag that starts no value ends the build the same way as running out of memory.
      return nullptr;
  }
}

bool TreeFromTape::AddChild(Frame& frame, JsonNode* node) {
  if (frame.object) {
    bool failed = false;
    std::int32_t replacedAt = -1;
    const auto count = static_cast<std::int32_t>(children_.size() - frame.firstChild);
    // The place reported counts from firstChild: with firstChild 3 and members a and b, a second a
    // can report 0 and then lands in children_[3]. A replacement leaves the number of members as
    // it was, so nothing is pushed.
    if (JsonNode* replaced =
            builder_.LinkMember(frame.node, node, children_.data() + frame.firstChild, count, &replacedAt, &failed)) {
      // A later member of the same name takes the earlier one's place.
      if (replacedAt >= 0) children_[frame.firstChild + static_cast<std::size_t>(replacedAt)] = node;
      replaced->Release();
      return true;
    }
    if (failed) {
      builder_.Discard(node, false);
      return false;
    }
  }
  if (!children_.Push(node)) {
    // The node is not in children_ yet, so ReleaseChildren would miss it; it has to be discarded
    // here.
    builder_.Discard(node, true);
    return false;
  }
  return true;
}

bool TreeFromTape::Close() {
  // A copy, because the frame is popped next. Popping before anything can fail also guarantees
  // that the loop in FinishOpenContainers ends.
  const Frame frame = frames_.Top();
  frames_.Pop();
  const auto count = static_cast<std::int32_t>(children_.size() - frame.firstChild);
  if (!builder_.FinishContainer(frame.node, children_.data() + frame.firstChild, count)) {
    ReleaseChildren(frame.firstChild);
    return false;
  }
  children_.Resize(frame.firstChild);
  return true;
}

void TreeFromTape::ReleaseChildren(std::size_t first) {
  for (std::size_t i = first; i < children_.size(); ++i) builder_.Discard(children_[i], true);
  children_.Resize(first);
}

void TreeFromTape::FinishOpenContainers() {
  // Innermost first: Close takes everything from firstChild up to the top of children_ as the
  // container's own.
  while (!frames_.empty()) {
    if (!Close()) continue;  // its children were released instead
  }
}

// Members of distinct names among the root object's members on the tape.
std::int32_t DistinctRootNames(const Tape& tape) {
  const auto count = static_cast<std::int32_t>(Tape::BOf(tape.words[0]));
  try {
    std::unordered_set<std::u16string_view> names;
    names.reserve(static_cast<std::size_t>(count));
    // After(i + 1) skips the whole value, so names inside nested objects are not counted.
    // {"a":1,"b":{"a":2},"a":3} has a count of 3 but gives 2.
    for (std::size_t i = 1; tape.tag(i) == TapeTag::kName; i = tape.After(i + 1)) names.insert(tape.Units(i));
    return static_cast<std::int32_t>(names.size());
  } catch (const std::bad_alloc&) {
    return count;  // no memory to tell: as if every name were new
  }
}

}  // namespace

void ShapeAsIfBuilt(JsonNode* root, const Tape& tape) {
  const auto count = static_cast<std::int32_t>(Tape::BOf(tape.words[0]));
  const QuickTreeBuilder::RootShape now = QuickTreeBuilder::ShapeOf(root);
  QuickTreeBuilder::RootShape after = QuickTreeBuilder::ShapeAfter(root, count);
  // The count with repeats is tried first, which spares hashing the names when even that many
  // would not change the shape.
  if (after.bucketCount == now.bucketCount && after.capacity == now.capacity) return;
  // Repeated names count once; only a big root needs them told apart.
  if (tape.tag(0) == TapeTag::kObject) after = QuickTreeBuilder::ShapeAfter(root, DistinctRootNames(tape));
  QuickTreeBuilder::RestoreShape(root, after);
}

bool BuildTreeFromTape(JsonNode* root, const Tape& tape) {
  TreeFromTape tree(root, tape);
  const bool built = tree.Run();
  // The tree is complete: the chunk it ended in need not be held whole.
  if (ArenaHeap* arena = ArenaHeap::From(root->heap())) arena->TrimNewestChunk();
  return built;
}

}  // namespace jdsales
