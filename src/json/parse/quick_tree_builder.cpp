#include "json/parse/quick_tree_builder.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "json/parse/numbers.h"

namespace jdsales {

namespace {

constexpr std::size_t RoundToWord(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }

// Longer names and strings get a block of their own, so that a node's block
// stays within what its 16-bit size field can say.
constexpr std::size_t kMaxInlineKeyUnits = 2048;
constexpr std::size_t kMaxInlineStringUnits = 16384;
// Number texts longer than this get a block of their own, as elsewhere.
constexpr std::size_t kMaxInlineTextBytes = 64;

std::size_t UnitBytes(std::size_t units) { return (units + 1) * sizeof(char16_t); }

// Copies `units` UTF-16 units and a terminator. Names and most strings are
// short: up to 32 bytes go as two overlapping fixed-size moves, not a call.
void CopyUnits(char16_t* to, const char16_t* from, std::size_t units) {
  const std::size_t bytes = units * sizeof(char16_t);
  auto* out = reinterpret_cast<char*>(to);
  const auto* in = reinterpret_cast<const char*>(from);
  if (bytes > 32) {
    std::memcpy(out, in, bytes);
  } else if (bytes >= 16) {
    std::memcpy(out, in, 16);
    std::memcpy(out + bytes - 16, in + bytes - 16, 16);
  } else if (bytes >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + bytes - 8, in + bytes - 8, 8);
  } else if (bytes >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + bytes - 4, in + bytes - 4, 4);
  } else if (bytes == 2) {
    std::memcpy(out, in, 2);
  }
  to[units] = u'\0';
}

}  // namespace

QuickTreeBuilder::QuickTreeBuilder(JsonNode* root) : heap_(root->heap()), arena_(ArenaHeap::From(root->heap())) {}

std::size_t QuickTreeBuilder::OwnBlocks(const JsonNode* root) {
  std::size_t blocks = 1;
  if (root->keyChars_ && !root->keyIsInline()) ++blocks;
  if (root->flags_ & JsonNode::kBlockText) ++blocks;
  if (root->type() == JsonType::kString && root->value_.string && !(root->flags_ & JsonNode::kInlineString)) ++blocks;
  if (const MemberTable* table = root->members()) {
    if (!table->embedded_) ++blocks;
    if (table->buckets_) ++blocks;
    if (table->order_.items_) ++blocks;
  } else if (const NodeList* list = root->elements()) {
    if (!list->embedded_) ++blocks;
    if (list->items_) ++blocks;
  }
  return blocks;
}

QuickTreeBuilder::RootShape QuickTreeBuilder::ShapeOf(const JsonNode* root) {
  RootShape shape;
  if (const MemberTable* table = root->members()) {
    shape.bucketCount = table->bucketCount_;
    shape.capacity = table->order_.capacity_;
  } else if (const NodeList* list = root->elements()) {
    shape.capacity = list->capacity_;
  }
  return shape;
}

void QuickTreeBuilder::RestoreShape(JsonNode* root, const RootShape& shape) {
  NodeList* list = nullptr;
  if (MemberTable* table = root->members()) {
    if (table->bucketCount_ != shape.bucketCount) {
      if (table->buckets_) {
        FreeBlock(table->heap_, table->buckets_, sizeof(JsonNode*) * static_cast<std::size_t>(table->bucketCount_),
                  alignof(JsonNode*));
      }
      table->buckets_ = nullptr;  // made again at the next put
      table->SetBucketCount(shape.bucketCount);
    }
    list = &table->order_;
  } else {
    list = root->elements();
  }
  if (list && list->capacity_ != shape.capacity) {
    list->Reset();
    list->capacity_ = shape.capacity;
  }
}

JsonNode* QuickTreeBuilder::NewNode(JsonNode* parent, std::u16string_view key, JsonType type, std::size_t valueBytes) {
  const bool keyInline = key.size() <= kMaxInlineKeyUnits;
  const std::size_t keyBytes = !key.empty() && keyInline ? RoundToWord(UnitBytes(key.size())) : 0;
  const std::size_t inlineBytes = keyBytes + valueBytes;
  void* block = Allocate(sizeof(JsonNode) + inlineBytes, alignof(JsonNode));
  if (!block) return nullptr;
  auto* node = new (block) JsonNode(heap_);
  node->SetType(type);
  node->inlineBytes_ = static_cast<std::uint16_t>(inlineBytes);
  node->parent_ = parent;
  if (key.empty()) return node;
  char16_t* chars;
  if (keyInline) {
    chars = reinterpret_cast<char16_t*>(node + 1);
    node->flags_ |= JsonNode::kInlineKey;
  } else {
    chars = static_cast<char16_t*>(Allocate(UnitBytes(key.size()), alignof(char16_t)));
    if (!chars) {
      Free(node, sizeof(JsonNode) + inlineBytes, alignof(JsonNode));
      return nullptr;
    }
  }
  CopyUnits(chars, key.data(), key.size());
  node->keyChars_ = chars;
  node->keyLength_ = static_cast<std::uint32_t>(key.size());
  return node;
}

JsonNode* QuickTreeBuilder::NewObject(JsonNode* parent, std::u16string_view key) {
  JsonNode* node = NewNode(parent, key, JsonType::kObject, RoundToWord(sizeof(MemberTable)));
  if (!node) return nullptr;
  auto* table =
      new (node->InlineValueSpace()) MemberTable(heap_, MemberTable::kDefaultBuckets, MemberTable::kDefaultLoadFactor);
  table->embedded_ = true;
  node->value_.object = table;
  return node;
}

JsonNode* QuickTreeBuilder::NewArray(JsonNode* parent, std::u16string_view key) {
  JsonNode* node = NewNode(parent, key, JsonType::kArray, RoundToWord(sizeof(NodeList)));
  if (!node) return nullptr;
  auto* list = new (node->InlineValueSpace()) NodeList(heap_, NodeList::kDefaultCapacity);
  list->embedded_ = true;
  node->value_.array = list;
  return node;
}

JsonNode* QuickTreeBuilder::NewString(JsonNode* parent, std::u16string_view key, std::u16string_view chars) {
  const bool inlineChars = chars.size() <= kMaxInlineStringUnits;
  JsonNode* node = NewNode(parent, key, JsonType::kString, inlineChars ? RoundToWord(UnitBytes(chars.size())) : 0);
  if (!node) return nullptr;
  char16_t* storage;
  if (inlineChars) {
    storage = reinterpret_cast<char16_t*>(node->InlineValueSpace());
    node->flags_ |= JsonNode::kInlineString;
  } else {
    storage = static_cast<char16_t*>(Allocate(UnitBytes(chars.size()), alignof(char16_t)));
    if (!storage) {
      Discard(node, false);
      return nullptr;
    }
  }
  CopyUnits(storage, chars.data(), chars.size());
  node->value_.string = storage;
  node->stringLength_ = static_cast<std::uint32_t>(chars.size());
  return node;
}

JsonNode* QuickTreeBuilder::NewInteger(JsonNode* parent, std::u16string_view key, std::int64_t value,
                                       std::string_view token) {
  const bool inlineText = token.size() + 1 <= kMaxInlineTextBytes;
  JsonNode* node = NewNode(parent, key, JsonType::kInteger, inlineText ? RoundToWord(token.size() + 1) : 0);
  if (!node) return nullptr;
  char* text;
  std::uint8_t flags = JsonNode::kNarrowText;
  if (inlineText) {
    // The value space is exactly the text's room: it ends the block.
    text = node->InlineValueSpace();
    flags |= JsonNode::kInlineText;
  } else {
    auto* block = static_cast<char*>(Allocate(sizeof(JsonNode::Value) + token.size() + 1, alignof(JsonNode::Value)));
    if (!block) {
      Discard(node, false);
      return nullptr;
    }
    node->value_.block = block;
    text = block + sizeof(JsonNode::Value);
    flags |= JsonNode::kBlockText;
  }
  if (!token.empty()) std::memcpy(text, token.data(), token.size());
  text[token.size()] = '\0';
  node->textFormLength_ = static_cast<std::uint32_t>(token.size());
  node->flags_ |= flags;
  node->MutableValue().integer = value;
  return node;
}

JsonNode* QuickTreeBuilder::NewReal(JsonNode* parent, std::u16string_view key, std::string_view token) {
  JsonNode* node = NewInteger(parent, key, 0, token);
  if (!node) return nullptr;
  node->SetType(JsonType::kReal);
  // Read from the narrow text form just stored, which is the token's narrow
  // form: no second copy.
  node->MutableValue().real = ReadRealNarrow(node->narrowTextForm());
  return node;
}

JsonNode* QuickTreeBuilder::NewBool(JsonNode* parent, std::u16string_view key, bool value) {
  JsonNode* node = NewNode(parent, key, JsonType::kBool, 0);
  if (node) node->SetBoolValue(value);
  return node;
}

JsonNode* QuickTreeBuilder::NewNull(JsonNode* parent, std::u16string_view key) {
  JsonNode* node = NewNode(parent, key, JsonType::kNull, 0);
  if (node) node->SetConstantTextForm(4);
  return node;
}

void QuickTreeBuilder::LetGoReplaced(JsonNode* old, Heap* heap) {
  old->keyHash_ = 0;
  old->nextInBucket_ = nullptr;
  old->parent_ = nullptr;
  old->FreeKey(heap);
}

namespace {

// Where a member stands among `members`: its hint, set when it was linked
// or its object's chains were made, always holds in a parse, which never
// moves a member; the search is a safeguard.
std::int32_t IndexAmong(JsonNode* const* members, std::int32_t count, const JsonNode* member, std::uint32_t hint) {
  if (hint < static_cast<std::uint32_t>(count) && members[hint] == member) return static_cast<std::int32_t>(hint);
  for (std::int32_t i = 0; i < count; ++i) {
    if (members[i] == member) return i;
  }
  return -1;
}

}  // namespace

JsonNode* QuickTreeBuilder::LinkMember(JsonNode* object, JsonNode* member, JsonNode* const* members,
                                       std::int32_t memberCount, std::int32_t* replacedAt, bool* failed) {
  MemberTable* table = object->value_.object;
  *failed = false;
  const std::u16string_view name = member->key();
  if (!table->buckets_ && table->count_ < table->growThreshold()) {
    // Small enough not to grow yet: the members so far are few, compared by
    // name, and chains and hashes can wait.
    for (std::int32_t i = 0; i < memberCount; ++i) {
      JsonNode* old = members[i];
      if (old->key() != name) continue;
      member->orderHint_ = static_cast<std::uint32_t>(i);
      LetGoReplaced(old, heap_);
      *replacedAt = i;
      return old;
    }
    // Its order hint is set when the chains are made.
    ++table->count_;
    table->chainsPending_ = true;
    return nullptr;
  }
  if ((table->chainsPending_ && !table->LinkChainsOf(members, memberCount)) ||
      (!table->buckets_ && !table->AllocateBuckets())) {
    *failed = true;
    return nullptr;
  }
  const std::uint32_t hash = KeyHash(name);
  if (JsonNode* old = table->FindInChains(name, hash)) {
    table->ReplaceInChain(old, member);
    *replacedAt = IndexAmong(members, memberCount, old, old->orderHint_);
    member->orderHint_ = static_cast<std::uint32_t>(*replacedAt);
    LetGoReplaced(old, heap_);
    return old;
  }
  // A table that cannot grow keeps longer chains.
  if (table->count_ >= table->growThreshold()) table->Grow();
  member->orderHint_ = static_cast<std::uint32_t>(memberCount);
  table->PushOnChain(member, hash);
  ++table->count_;
  return nullptr;
}

void QuickTreeBuilder::Discard(JsonNode* node, bool counted) {
  if (JsonNode* parent = node->parent_; parent && parent->type() == JsonType::kObject) {
    MemberTable* table = parent->value_.object;
    if (counted) {
      if (table->chainsPending_) {
        --table->count_;
      } else {
        table->Unlink(node);
      }
    }
    node->keyHash_ = 0;
  }
  // Keys belong to the object, not the node: a new node's goes here.
  node->FreeKey(heap_);
  node->parent_ = nullptr;
  node->Release();
}

QuickTreeBuilder::RootShape QuickTreeBuilder::ShapeAfter(const JsonNode* root, std::int32_t count) {
  RootShape shape = ShapeOf(root);
  std::int32_t buckets = shape.bucketCount;
  if (const MemberTable* table = root->members()) {
    // As LinkMember grows the table: a member that finds the count at the
    // threshold grows it first (a table of no buckets gets one when its
    // first chain is made).
    const auto threshold = [table](std::int32_t b) {
      return static_cast<std::int32_t>(static_cast<float>(b) * table->loadFactor_);
    };
    for (std::int32_t k = 0; k < count; ++k) {
      if (k < threshold(buckets)) continue;
      if (buckets == 0) buckets = 1;
      if (k >= threshold(buckets) && buckets <= (INT32_MAX - 1) / 2) buckets = buckets * 2 + 1;
    }
    shape.bucketCount = buckets;
  }
  // As FinishContainer sizes the list.
  while (count > shape.capacity && shape.capacity <= (INT32_MAX - 1) / 2) shape.capacity = shape.capacity * 2 + 1;
  return shape;
}

bool QuickTreeBuilder::FinishContainer(JsonNode* container, JsonNode* const* items, std::int32_t count) {
  NodeList* list = container->type() == JsonType::kObject ? &container->value_.object->order_ : container->value_.array;
  if (count == 0) return true;
  const std::size_t bytes = sizeof(JsonNode*) * static_cast<std::size_t>(count);
  auto* stored = static_cast<JsonNode**>(Allocate(bytes, alignof(JsonNode*)));
  if (!stored) return false;
  std::memcpy(stored, items, bytes);
  list->Reset();
  // The capacity the list would have after appending one by one.
  std::int32_t capacity = list->capacity_;
  while (count > capacity && capacity <= (INT32_MAX - 1) / 2) capacity = capacity * 2 + 1;
  list->items_ = stored;
  list->allocated_ = count;
  list->count_ = count;
  list->capacity_ = capacity;
  return true;
}

}  // namespace jdsales
