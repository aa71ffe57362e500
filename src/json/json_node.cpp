/*
 * Makes, changes and frees the counted nodes of a JSON tree, with their memory taken from a heap.
 * A parent owns one reference to each child, while the child's `parent_` points back without
 * counting. Setters work in place, dropping the old content before they set the new type and
 * value, so parents and handles keep the same node. Freeing goes through TakeContent and LetGo,
 * which queue the children that lost their last reference, and FreePending then works off that
 * queue in a loop.
 */
#include "json/json_node.h"

#include <charconv>
#include <new>
#include <string>

namespace jdsales {

namespace {

// Decimal text of a number made from a bare value: the shortest text that
// reads back as the same value.
template <typename Number>
std::u16string DecimalText(Number value) {
  char buffer[64];
  // 64 characters are enough for the shortest form of a double or a 64-bit integer, so the result
  // needs no error check. No terminator is written; result.ptr marks the end.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::u16string(buffer, result.ptr);
}

}  // namespace

JsonNode* JsonNode::Make(Heap* heap, JsonType type) {
  void* block = AllocateBlock(heap, sizeof(JsonNode), alignof(JsonNode));
  if (!block) return nullptr;
  auto* node = new (block) JsonNode(heap);
  node->type_ = type;
  return node;
}

void JsonNode::FreeNode(JsonNode* node) {
  // The heap is read before the destructor ends the node. Only the node's own block is freed here,
  // so its content must have been taken out already.
  Heap* heap = node->heap_;
  node->~JsonNode();
  FreeBlock(heap, node, sizeof(JsonNode), alignof(JsonNode));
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
  if (node) node->textForm_ = ConstantText(u"null");
  return node;
}

JsonNode* JsonNode::MakeBool(Heap* heap, bool value) {
  JsonNode* node = Make(heap, JsonType::kBool);
  if (!node) return nullptr;
  node->value_.boolean = value ? 1 : 0;
  node->textForm_ = ConstantText(value ? u"true" : u"false");
  return node;
}

JsonNode* JsonNode::MakeReal(Heap* heap, double value, std::u16string_view text) {
  JsonNode* node = Make(heap, JsonType::kReal);
  if (!node) return nullptr;
  node->value_.real = value;
  // The text from DecimalText is a temporary that lives until this call returns, which is enough
  // because the call copies it.
  if (!node->SetNumberTextForm(text.empty() ? DecimalText(value) : text, true)) {
    FreeNode(node);
    return nullptr;
  }
  return node;
}

JsonNode* JsonNode::MakeInteger(Heap* heap, std::int64_t value, std::u16string_view text) {
  JsonNode* node = Make(heap, JsonType::kInteger);
  if (!node) return nullptr;
  node->value_.integer = value;
  if (!node->SetNumberTextForm(text.empty() ? DecimalText(value) : text, false)) {
    FreeNode(node);
    return nullptr;
  }
  return node;
}

JsonNode* JsonNode::MakeString(Heap* heap, std::u16string_view chars) {
  JsonNode* node = Make(heap, JsonType::kString);
  if (!node) return nullptr;
  node->value_.string = CopyText(heap, chars);
  if (node->value_.string.empty()) {
    FreeNode(node);
    return nullptr;
  }
  return node;
}

bool JsonNode::SetNumberTextForm(std::u16string_view text, bool /*isReal*/) {
  textForm_ = CopyText(heap_, text);
  return !textForm_.empty();
}

std::int32_t JsonNode::QueryInterface(const void* /*interfaceId*/, void** /*object*/) { return 1; }

// Relaxed order is enough, since the caller already holds a reference and nothing is freed here.
std::int32_t JsonNode::AddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int32_t JsonNode::Release() {
  const std::int32_t left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return left;
  // The parent must stop listing the node while it is still whole. `pending` is a local because no
  // field may be touched after FreeNode.
  DetachFromParent();
  JsonNode* pending = nullptr;
  TakeContent(this, pending, false);
  FreeNode(this);
  FreePending(pending);
  return 0;
}

void JsonNode::DetachFromParent() {
  JsonNode* parent = parent_;
  if (!parent) return;
  if (MemberTable* table = parent->members()) {
    table->Unlink(this);
  } else if (NodeList* list = parent->elements()) {
    list->Remove(this);
  }
  parent_ = nullptr;
}

void JsonNode::LetGo(JsonNode* child, Heap* keyHeap, JsonNode*& pending) {
  child->parent_ = nullptr;
  child->nextInBucket_ = nullptr;
  child->keyHash_ = 0;
  FreeText(keyHeap, child->key_);
  // fetch_sub gives the count before the drop, so 1 means the last reference went. A child also
  // held elsewhere goes from 2 to 1 and lives on without a parent.
  if (child->refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // Detached children have no bucket link any more: it chains the pending.
    child->nextInBucket_ = pending;
    pending = child;
  }
}

void JsonNode::TakeContent(JsonNode* node, JsonNode*& pending, bool keepContainer) {
  switch (node->type_) {
    case JsonType::kString:
      FreeText(node->heap_, node->value_.string);
      break;
    case JsonType::kObject:
      if (MemberTable* table = node->value_.object) {
        for (JsonNode* member : table->order()) LetGo(member, table->heap(), pending);
        // LetGo leaves the table's list alone so that the loop can run over it. The list must be
        // forgotten afterwards, because its nodes may be about to be freed.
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
  FreeText(node->heap_, node->textForm_);
  // With a kept container, `value_` still holds the pointer to it, and clearing that would lose
  // the table or list.
  if (!keepContainer || (node->type_ != JsonType::kObject && node->type_ != JsonType::kArray)) {
    node->value_.integer = 0;
  }
}

// Works without recursion, so deep nesting does not use up the call stack. When the outer array of
// [[1]] goes, the queue starts with the inner array; taking its content queues the 1, which the
// next turn frees.
void JsonNode::FreePending(JsonNode* pending) {
  while (pending) {
    JsonNode* node = pending;
    pending = node->nextInBucket_;
    node->nextInBucket_ = nullptr;
    TakeContent(node, pending, false);
    FreeNode(node);
  }
}

void JsonNode::ClearContent() {
  JsonNode* pending = nullptr;
  TakeContent(this, pending, false);
  FreePending(pending);
}

void JsonNode::Empty() {
  JsonNode* pending = nullptr;
  TakeContent(this, pending, true);
  FreePending(pending);
}

void JsonNode::SetNull() {
  // Must run before `type_` changes, because TakeContent picks what to free by the old type.
  ClearContent();
  type_ = JsonType::kNull;
  textForm_ = ConstantText(u"null");
}

void JsonNode::SetBool(bool value) {
  ClearContent();
  type_ = JsonType::kBool;
  value_.boolean = value ? 1 : 0;
  textForm_ = ConstantText(value ? u"true" : u"false");
}

bool JsonNode::SetReal(double value, std::u16string_view text) {
  ClearContent();
  type_ = JsonType::kReal;
  value_.real = value;
  // On false the old content is already gone, and the node is a real without a text form.
  return SetNumberTextForm(text.empty() ? DecimalText(value) : text, true);
}

bool JsonNode::SetInteger(std::int64_t value, std::u16string_view text) {
  ClearContent();
  type_ = JsonType::kInteger;
  value_.integer = value;
  return SetNumberTextForm(text.empty() ? DecimalText(value) : text, false);
}

bool JsonNode::SetString(std::u16string_view chars) {
  ClearContent();
  type_ = JsonType::kString;
  value_.string = CopyText(heap_, chars);
  return !value_.string.empty();
}

bool JsonNode::MakeObjectInPlace() {
  // An existing object keeps its members, while any other value is lost: putting a member on the
  // number 5 leaves an object with that member alone.
  if (type_ == JsonType::kObject) return value_.object != nullptr;
  ClearContent();
  type_ = JsonType::kObject;
  value_.object = MemberTable::Create(heap_);
  return value_.object != nullptr;
}

bool JsonNode::MakeArrayInPlace() {
  if (type_ == JsonType::kArray) return value_.array != nullptr;
  ClearContent();
  type_ = JsonType::kArray;
  value_.array = NodeList::Create(heap_);
  return value_.array != nullptr;
}

JsonNode* JsonNode::FindMember(std::u16string_view name) const {
  const MemberTable* table = members();
  return table ? table->Find(name) : nullptr;
}

// On success the object takes over the caller's reference. On failure the parent link is undone
// and the reference stays with the caller, though the node may already have become an object.
bool JsonNode::PutMember(std::u16string_view name, JsonNode* node) {
  if (!MakeObjectInPlace()) return false;
  JsonNode* replaced = nullptr;
  node->parent_ = this;
  if (value_.object->Put(name, node, &replaced) == MemberTable::PutResult::kNoMemory) {
    node->parent_ = nullptr;
    return false;
  }
  // A node put again under its own name gives back the caller's reference;
  // any other replaced member loses the reference its object held.
  if (replaced) replaced->Release();
  return true;
}

bool JsonNode::AppendElement(JsonNode* node) {
  if (!MakeArrayInPlace()) return false;
  node->parent_ = this;
  if (value_.array->Append(node) < 0) {
    node->parent_ = nullptr;
    return false;
  }
  return true;
}

const NodeList* JsonNode::Children() const {
  // The table's order list has the same type as an array's list, so ChildAt can use one position
  // lookup for both.
  if (const MemberTable* table = members()) return &table->order();
  return elements();
}

JsonNode* JsonNode::ChildAt(std::int32_t index) const {
  const NodeList* children = Children();
  return children ? children->Get(index) : nullptr;
}

}  // namespace jdsales
