/*
 * Makes, changes and frees the records of a JSON tree. A maker allocates the record first and its
 * text, table or list after it, and gives the record back if the second step fails. The in-place
 * setters clear the old content, then set type, value and text form in that order. Freeing moves
 * children whose last reference is gone onto a pending chain and works through it in a loop. The
 * value field changes its meaning with the flags: it holds the value itself, or points to a block
 * with the value and a long text, or to a tape not yet built into a tree.
 */
#include "json/tree/json_node.h"

#include <charconv>
#include <cstring>
#include <new>
#include <string>

namespace jdsales {

namespace {

// Rounds up to a multiple of 8: 6 gives 8, 8 stays 8, 13 gives 16.
constexpr std::size_t RoundToWord(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }

// Bytes of the characters and terminator of a text form.
std::size_t TextFormCharBytes(std::size_t length, bool narrow) {
  // Five characters take 6 bytes when narrow and 12 when wide.
  return narrow ? length + 1 : (length + 1) * sizeof(char16_t);
}

// The most a number's text form keeps inside its node's block; longer ones
// get a block of their own.
constexpr std::size_t kMaxInlineBytes = 64;

// Inline bytes start right behind the record, at this + 1; a record size that is a multiple of 8
// keeps them aligned for UTF-16 units.
static_assert(sizeof(JsonNode) == 64, "a parsed document holds one record per value: keep it small");

}  // namespace

bool JsonNode::IsAsciiText(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

JsonNode* JsonNode::Make(Heap* heap, JsonType type, std::size_t inlineBytes) {
  // Must come before the new node exists: from then on the heap may hold more than one tree, and
  // releasing a root must not free the whole arena.
  NoteChange(heap);
  void* block = AllocateBlock(heap, sizeof(JsonNode) + inlineBytes, alignof(JsonNode));
  if (!block) return nullptr;
  auto* node = new (block) JsonNode(heap);
  node->SetType(type);
  node->inlineBytes_ = static_cast<std::uint16_t>(inlineBytes);
  return node;
}

void JsonNode::FreeNode(JsonNode* node) {
  Heap* heap = node->heap_;
  // The size has to equal the one Make allocated, and both it and the heap are read before the
  // destructor ends the record.
  const std::size_t bytes = sizeof(JsonNode) + node->inlineBytes_;
  node->~JsonNode();
  FreeBlock(heap, node, bytes, alignof(JsonNode));
}

// The text decides the size of the block: "12345" needs 6 bytes and gets 8 inline. A narrow text
// of up to 63 characters or a wide one of up to 31 fits in the 64 bytes; a longer one gets no
// inline room, so SetTextForm allocates a separate block.
JsonNode* JsonNode::MakeNumber(Heap* heap, JsonType type, std::u16string_view text) {
  const bool narrow = IsAsciiText(text);
  const std::size_t bytes = TextFormCharBytes(text.size(), narrow);
  JsonNode* node = Make(heap, type, bytes <= kMaxInlineBytes ? RoundToWord(bytes) : 0);
  if (node && !node->SetTextForm(text, narrow)) {
    FreeNode(node);
    return nullptr;
  }
  return node;
}

JsonNode* JsonNode::MakeObject(Heap* heap) {
  JsonNode* node = Make(heap, JsonType::kObject);
  if (!node) return nullptr;
  node->value_.object = MemberTable::Create(heap);
  if (!node->value_.object) {
    FreeNode(node);
    return nullptr;
  }
  return node;
}

JsonNode* JsonNode::MakeArray(Heap* heap) {
  JsonNode* node = Make(heap, JsonType::kArray);
  if (!node) return nullptr;
  node->value_.array = NodeList::Create(heap);
  if (!node->value_.array) {
    FreeNode(node);
    return nullptr;
  }
  return node;
}

JsonNode* JsonNode::MakeNull(Heap* heap) {
  JsonNode* node = Make(heap, JsonType::kNull);
  // Four is the length of "null"; the characters themselves are not stored.
  if (node) node->SetConstantTextForm(4);
  return node;
}

JsonNode* JsonNode::MakeBool(Heap* heap, bool value) {
  JsonNode* node = Make(heap, JsonType::kBool);
  if (node) node->SetBoolValue(value);
  return node;
}

JsonNode* JsonNode::MakeReal(Heap* heap, double value, std::u16string_view text) {
  JsonNode* node = text.empty() ? Make(heap, JsonType::kReal) : MakeNumber(heap, JsonType::kReal, text);
  if (!node) return nullptr;
  // A long literal has already moved the value into the text's block, so it is written through
  // MutableValue. Without a literal it still goes to value_, and must be there before
  // SetDecimalTextForm copies it into a new block.
  node->MutableValue().real = value;
  if (text.empty() && !node->SetDecimalTextForm(value)) {
    FreeNode(node);
    return nullptr;
  }
  return node;
}

JsonNode* JsonNode::MakeInteger(Heap* heap, std::int64_t value, std::u16string_view text) {
  JsonNode* node = text.empty() ? Make(heap, JsonType::kInteger) : MakeNumber(heap, JsonType::kInteger, text);
  if (!node) return nullptr;
  // Same order as in MakeReal: after a given literal, but before a decimal text made from the
  // value.
  node->MutableValue().integer = value;
  if (text.empty() && !node->SetDecimalTextForm(value)) {
    FreeNode(node);
    return nullptr;
  }
  return node;
}

JsonNode* JsonNode::MakeString(Heap* heap, std::u16string_view chars) {
  JsonNode* node = Make(heap, JsonType::kString);
  if (!node) return nullptr;
  const HeapText text = CopyText(heap, chars);
  if (text.empty()) {
    FreeNode(node);
    return nullptr;
  }
  node->value_.string = text.chars;
  node->stringLength_ = text.length;
  return node;
}

JsonNode* JsonNode::MakeRaw(Heap* heap, std::u16string_view content) {
  JsonNode* node = Make(heap, JsonType::kRaw);
  if (node && !node->SetTextForm(content)) {
    FreeNode(node);
    return nullptr;
  }
  return node;
}

// Text forms.

bool JsonNode::SetTextForm(std::u16string_view text, bool narrow) {
  // Brings the value back into value_ if it was in a block, so that it can be copied into a new
  // one below. As the old characters are freed here, text must not be a view of this node's own
  // text form.
  FreeTextForm();
  const std::size_t room = TextFormBytes(text.size(), narrow);
  char* storage;
  std::uint8_t flags = narrow ? kNarrowText : 0;
  if (room <= InlineValueBytes()) {
    // Placed against the end of the block: with 24 inline bytes and "12345", which takes 8, the
    // text starts at byte 16. InlineTextForm works the place out again from the length and width
    // alone.
    storage = reinterpret_cast<char*>(this + 1) + inlineBytes_ - room;
    flags |= kInlineText;
  } else {
    auto* block = static_cast<char*>(
        AllocateBlock(heap_, sizeof(Value) + TextFormCharBytes(text.size(), narrow), alignof(Value)));
    if (!block) return false;
    // The value moves to the head of the new block before the field that held it is overwritten
    // with the block's address.
    new (block) Value(value_);
    value_.block = block;
    storage = block + sizeof(Value);
    flags |= kBlockText;
  }
  if (narrow) {
    for (std::size_t i = 0; i < text.size(); ++i) storage[i] = static_cast<char>(text[i]);
    storage[text.size()] = '\0';
  } else {
    auto* out = reinterpret_cast<char16_t*>(storage);
    if (!text.empty()) std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    out[text.size()] = u'\0';
  }
  textFormLength_ = static_cast<std::uint32_t>(text.size());
  flags_ = static_cast<std::uint8_t>((flags_ & ~kTextFormFlags) | flags);
  return true;
}

void JsonNode::SetConstantTextForm(std::uint32_t length) {
  // The length picks the literal: 5 is "false", 4 is "true" for a bool and "null" for other types.
  // No storage is used, so the value stays in value_.
  FreeTextForm();
  textFormLength_ = length;
  flags_ = static_cast<std::uint8_t>((flags_ & ~kTextFormFlags) | kNarrowText | kConstantText);
}

void JsonNode::FreeTextForm() {
  if (flags_ & kBlockText) {
    void* block = value_.block;
    // The value is rescued before its block goes. The size to free is computed from the length and
    // the narrow flag, so both are reset only afterwards.
    value_ = *static_cast<Value*>(block);
    FreeBlock(heap_, block, sizeof(Value) + TextFormCharBytes(textFormLength_, flags_ & kNarrowText), alignof(Value));
  }
  textFormLength_ = 0;
  flags_ &= static_cast<std::uint8_t>(~kTextFormFlags);
}

std::u16string JsonNode::TextForm() const {
  if (!hasTextForm()) return std::u16string();
  if (flags_ & kNarrowText) {
    const auto* chars = static_cast<const char*>(TextFormChars());
    // Narrow characters are below 0x80, so widening them one by one cannot change their sign or
    // meaning.
    return std::u16string(chars, chars + textFormLength_);
  }
  return std::u16string(static_cast<const char16_t*>(TextFormChars()), textFormLength_);
}

// The decimal text of a number made from a bare value: the shortest text that
// reads back as the same value.
bool JsonNode::SetDecimalTextForm(double value) {
  // The shortest form of a double takes at most 24 characters, such as -2.2250738585072014e-308,
  // so to_chars cannot run out of room and its error code is not looked at.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return SetAsciiTextForm(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

bool JsonNode::SetDecimalTextForm(std::int64_t value) {
  // The longest case is -9223372036854775808, with 20 characters.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return SetAsciiTextForm(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

bool JsonNode::SetAsciiTextForm(std::string_view text) {
  char16_t wide[64];
  for (std::size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<char16_t>(text[i]);
  return SetTextForm(std::u16string_view(wide, text.size()));
}

// Counting and freeing.

std::int32_t JsonNode::QueryInterface(const void* /*interfaceId*/, void** /*object*/) { return 1; }

std::int32_t JsonNode::AddRef() {
  NoteChange();
  // Relaxed order is enough for an increment, as the caller already holds a reference. The
  // decrement in Release is acquire-release, so whoever frees the node sees what other threads
  // wrote before letting go.
  return refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::int32_t JsonNode::Release() {
  const std::int32_t left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return left;
  if (!parent_) {
    if (ArenaHeap* arena = ArenaHeap::From(heap_); arena && arena->HoldsOnlyTreeOf(this)) {
      // Frees the whole tree at once, this record included, so no member may be touched after it.
      arena->ReleaseAll();
      return 0;
    }
  }
  Detach();
  JsonNode* pending = nullptr;
  // Children are only collected here. They are freed after this record, through the local chain,
  // which does not depend on it.
  TakeContent(this, pending, false);
  FreeNode(this);
  FreePending(pending);
  return 0;
}

// Does nothing to a node without a parent. The reference count stays as it is: the container's
// reference simply becomes the caller's.
void JsonNode::Detach() {
  NoteChange();
  JsonNode* parent = parent_;
  if (!parent) return;
  if (MemberTable* table = parent->members()) {
    table->Unlink(this);
  } else if (NodeList* list = parent->elements()) {
    list->Remove(this);
  }
  parent_ = nullptr;
}

// A child that someone else still refers to lives on as a node without parent or key; only one
// whose count reaches zero joins the chain. Elements have no key, so arrays pass no key heap.
void JsonNode::LetGo(JsonNode* child, Heap* keyHeap, JsonNode*& pending) {
  child->parent_ = nullptr;
  child->nextInBucket_ = nullptr;
  child->keyHash_ = 0;
  if (child->keyChars_) child->FreeKey(keyHeap);
  if (child->refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // Detached children have no bucket link any more: it chains the pending.
    child->nextInBucket_ = pending;
    pending = child;
  }
}

void JsonNode::TakeContent(JsonNode* node, JsonNode*& pending, bool keepContainer) {
  // A tape is dropped unread: its container is the emptied one of the
  // parse, which a kept container shapes as the tree would have.
  if (node->flags_ & kTape) {
    // The tape comes out first, which puts the real table or list back into the value field for
    // keepShape and for the switch below. That container is empty, so the loops there find nothing
    // to let go.
    Tape* tape = node->TakeTape();
    if (keepContainer) tape->keepShape(node, *tape);
    DestroyTape(tape);
  }
  const JsonType type = node->type();
  switch (type) {
    case JsonType::kString: {
      if (node->flags_ & kInlineString) {
        // The characters are part of the node's own block and go with it; only a string allocated
        // separately is freed here.
        node->flags_ &= static_cast<std::uint8_t>(~kInlineString);
      } else {
        HeapText text{node->value_.string, node->stringLength_};
        FreeText(node->heap_, text);
      }
      node->value_.string = nullptr;
      node->stringLength_ = 0;
      break;
    }
    case JsonType::kObject:
      if (MemberTable* table = node->value_.object) {
        for (JsonNode* member : table->order()) LetGo(member, table->heap(), pending);
        table->ForgetMembers();
        if (!keepContainer) {
          MemberTable::Destroy(table);
          node->value_.object = nullptr;
        }
      }
      break;
    case JsonType::kArray:
      if (NodeList* list = node->value_.array) {
        for (JsonNode* element : *list) LetGo(element, nullptr, pending);
        list->Clear();
        if (!keepContainer) {
          NodeList::Destroy(list);
          node->value_.array = nullptr;
        }
      }
      break;
    default:
      break;
  }
  // Has to run before the value field is zeroed, because that field may hold the only pointer to
  // the text's block.
  node->FreeTextForm();
  // A kept container's pointer lives in the same field and must survive.
  if (!keepContainer || (type != JsonType::kObject && type != JsonType::kArray)) node->value_.integer = 0;
}

void JsonNode::FreePending(JsonNode* pending) {
  while (pending) {
    JsonNode* node = pending;
    // The link is read before TakeContent, which pushes the node's own children onto the same
    // chain. For the elements of [[1],2] the order is 2, then [1], then the 1 it held, without
    // recursion at any depth.
    pending = node->nextInBucket_;
    node->nextInBucket_ = nullptr;
    TakeContent(node, pending, false);
    FreeNode(node);
  }
}

void JsonNode::ClearContent() {
  NoteChange();
  JsonNode* pending = nullptr;
  // The type must still be the old one here, since TakeContent chooses by it what to free; callers
  // therefore set the new type only afterwards.
  TakeContent(this, pending, false);
  FreePending(pending);
}

void JsonNode::Empty() {
  NoteChange();
  JsonNode* pending = nullptr;
  // Differs from ClearContent only in the last argument, which keeps the table or list for reuse.
  TakeContent(this, pending, true);
  FreePending(pending);
}

// Changing in place.

void JsonNode::SetNull() {
  ClearContent();
  SetType(JsonType::kNull);
  SetConstantTextForm(4);
}

void JsonNode::SetBool(bool value) {
  ClearContent();
  SetType(JsonType::kBool);
  SetBoolValue(value);
}

void JsonNode::SetBoolValue(bool value) {
  value_.boolean = value ? 1 : 0;
  if (value) {
    SetConstantTextForm(4);
  } else {
    SetConstantTextForm(5);
  }
}

bool JsonNode::SetReal(double value, std::u16string_view text) {
  ClearContent();
  SetType(JsonType::kReal);
  // Set before the text form, because a text that needs its own block takes a copy of value_
  // along.
  value_.real = value;
  return text.empty() ? SetDecimalTextForm(value) : SetTextForm(text);
}

bool JsonNode::SetInteger(std::int64_t value, std::u16string_view text) {
  ClearContent();
  SetType(JsonType::kInteger);
  value_.integer = value;
  return text.empty() ? SetDecimalTextForm(value) : SetTextForm(text);
}

bool JsonNode::SetString(std::u16string_view chars) {
  // Frees the old string first, so chars must not be a view of this node's own value.
  ClearContent();
  SetType(JsonType::kString);
  const HeapText text = CopyText(heap_, chars);
  value_.string = text.chars;
  stringLength_ = text.length;
  return !text.empty();
}

bool JsonNode::MakeObjectInPlace() {
  // Asking members() also builds a tree still waiting on a tape, so after a true result
  // value_.object can be used directly, as PutMember does. An object left without a table gives
  // false.
  if (type() == JsonType::kObject) return members() != nullptr;
  ClearContent();
  SetType(JsonType::kObject);
  value_.object = MemberTable::Create(heap_);
  return value_.object != nullptr;
}

bool JsonNode::MakeArrayInPlace() {
  if (type() == JsonType::kArray) return elements() != nullptr;
  ClearContent();
  SetType(JsonType::kArray);
  value_.array = NodeList::Create(heap_);
  return value_.array != nullptr;
}

// Containers.

void JsonNode::Materialise() const {
  // Logically const: the content read is the same, only its form changes.
  auto* self = const_cast<JsonNode*>(this);
  // TakeTape clears the tape flag before the build starts; otherwise the first call of members()
  // or elements() during the build would come back here.
  Tape* tape = self->TakeTape();
  tape->build(self, *tape);
  DestroyTape(tape);
}

JsonNode* JsonNode::FindMember(std::u16string_view name) const {
  const MemberTable* table = members();
  return table ? table->Find(name) : nullptr;
}

bool JsonNode::PutMember(std::u16string_view name, JsonNode* node) {
  NoteChange();
  // The node may come from another heap than this one, so both heaps are told.
  node->NoteChange();
  if (!MakeObjectInPlace()) return false;
  JsonNode* replaced = nullptr;
  node->parent_ = this;
  if (value_.object->Put(name, node, &replaced) == MemberTable::PutResult::kNoMemory) {
    // Undoes the link, leaving the node and its reference with the caller. This node stays an
    // object, even if it was something else before.
    node->parent_ = nullptr;
    return false;
  }
  // A node put again under its own name gives back the caller's reference;
  // any other replaced member loses the reference its object held.
  if (replaced) replaced->Release();
  return true;
}

bool JsonNode::AppendElement(JsonNode* node) {
  NoteChange();
  node->NoteChange();
  if (!MakeArrayInPlace()) return false;
  node->parent_ = this;
  // A negative result means the append failed; the caller then keeps its reference.
  if (value_.array->Append(node) < 0) {
    node->parent_ = nullptr;
    return false;
  }
  return true;
}

NodeList* JsonNode::MutableChildren() {
  NoteChange();
  if (MemberTable* table = members()) return &table->mutableOrder();
  return elements();
}

bool JsonNode::InsertElement(std::int32_t index, JsonNode* node) {
  NoteChange();
  node->NoteChange();
  if (!MakeArrayInPlace()) return false;
  node->parent_ = this;
  if (!value_.array->Insert(index, node)) {
    node->parent_ = nullptr;
    return false;
  }
  return true;
}

bool JsonNode::ReplaceElement(std::int32_t index, JsonNode* node) {
  NoteChange();
  node->NoteChange();
  NodeList* list = elements();
  // An index outside the list gives nullptr and so false, with nothing changed.
  JsonNode* old = list ? list->Get(index) : nullptr;
  if (!old) return false;
  if (old == node) {
    // Already there: the array keeps its one reference, the caller's goes.
    node->Release();
    return true;
  }
  list->Set(index, node);
  node->parent_ = this;
  // With the parent still set, the last Release would try to take the old element out of a list
  // that no longer holds it.
  old->parent_ = nullptr;
  old->Release();
  return true;
}

bool JsonNode::MoveMember(JsonNode* member, std::int32_t position) {
  NoteChange();
  MemberTable* table = members();
  // The parent check refuses a node that belongs to another container, which this table could not
  // place.
  return table && member->parent_ == this && table->MoveInOrder(member, position);
}

JsonNode* JsonNode::ChildAt(std::int32_t index) const {
  const NodeList* children = Children();
  return children ? children->Get(index) : nullptr;
}

}  // namespace jdsales
