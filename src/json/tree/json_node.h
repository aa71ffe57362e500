// JsonNode: one reference-counted JSON value of a document's tree.
//
// A container owns one reference to each member or element, a document's root
// holder one to its root. The last Release detaches the node from its parent
// and frees it together with everything it owns. Releasing, clearing and
// emptying never recurse on the C++ stack, so trees of any depth are freed.
//
// A container parsed by the quick path holds a tape (json/tree/tape.h)
// instead of members or elements until its content is first looked at.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/memory/arena_heap.h"
#include "json/memory/heap.h"
#include "json/tree/member_table.h"
#include "json/tree/node_list.h"
#include "json/tree/tape.h"

namespace jdsales {

enum class JsonType : std::int32_t {
  kRaw = -1,
  kNull = 0,
  kReal = 1,
  kInteger = 2,
  kBool = 3,
  kString = 4,
  kArray = 5,
  kObject = 6,
};

class JsonNode {
 public:
  // Making nodes. Each gives a node with reference count 1, no parent and no
  // key, allocated from `heap` (the heap of the node it is made for, or
  // ProcessHeap()); nullptr when memory runs out.
  static JsonNode* MakeObject(Heap* heap);
  static JsonNode* MakeArray(Heap* heap);
  static JsonNode* MakeNull(Heap* heap);
  static JsonNode* MakeBool(Heap* heap, bool value);
  // `text` is the number's literal text; when empty, the value's own decimal
  // text is kept instead.
  static JsonNode* MakeReal(Heap* heap, double value, std::u16string_view text = {});
  static JsonNode* MakeInteger(Heap* heap, std::int64_t value, std::u16string_view text = {});
  static JsonNode* MakeString(Heap* heap, std::u16string_view chars);
  // A raw node: `content` is its whole content, kept as its text form and
  // written out as it stands.
  static JsonNode* MakeRaw(Heap* heap, std::u16string_view content);

  // The heap that nodes made for `node` come from.
  static Heap* HeapFor(const JsonNode* node) { return node ? node->heap_ : ProcessHeap(); }

  JsonNode(const JsonNode&) = delete;
  JsonNode& operator=(const JsonNode&) = delete;

  // The three operations of a generic counted object. QueryInterface answers
  // 1 and hands out nothing.
  std::int32_t QueryInterface(const void* interfaceId, void** object);
  std::int32_t AddRef();
  std::int32_t Release();
  // Frees what the node owns (text, members, elements, text form). The type
  // stays for the caller to set; parent, key and count are untouched.
  void ClearContent();

  // Changing the node in place: content cleared, then value, type and text
  // form set. False when memory for a text or container runs out (the node
  // is then left cleared).
  void SetNull();
  void SetBool(bool value);
  bool SetReal(double value, std::u16string_view text = {});
  bool SetInteger(std::int64_t value, std::u16string_view text = {});
  bool SetString(std::u16string_view chars);
  // Nothing to do when the node already has that type; otherwise the content
  // is cleared and an empty table or list is made.
  bool MakeObjectInPlace();
  bool MakeArrayInPlace();
  // Releases every member or element but keeps the type (and the container's
  // bucket count and capacity); other values become zero or none.
  void Empty();

  // Containers.
  // The member of that name; nullptr when there is none or this is no object.
  JsonNode* FindMember(std::u16string_view name) const;
  // Makes this an object if it is not one, puts `node` under `name` and
  // releases the member it replaces. Takes over the caller's reference to
  // `node` on success.
  bool PutMember(std::u16string_view name, JsonNode* node);
  // Makes this an array if it is not one and appends `node`. Takes over the
  // caller's reference to `node` on success.
  bool AppendElement(JsonNode* node);
  // The element of an array, or the member at that position of an object's
  // member order; nullptr outside 0..count-1 and for other types.
  JsonNode* ChildAt(std::int32_t index) const;
  // The members in member order, or the elements; empty for other types.
  const NodeList* Children() const {
    if (const MemberTable* table = members()) return &table->order();
    return elements();
  }
  // The same list, to be reordered (never grown or shrunk) by the caller.
  NodeList* MutableChildren();
  // Makes this an array if it is not one and puts `node` at `index`
  // (0..count), later elements moving up. Takes over the caller's reference
  // on success.
  bool InsertElement(std::int32_t index, JsonNode* node);
  // Puts `node` in the place of the element at `index` (0..count-1) of this
  // array and releases the element that was there. Takes over the caller's
  // reference on success.
  bool ReplaceElement(std::int32_t index, JsonNode* node);
  // Moves a member of this object to `position` (0..count-1) of the member
  // order; the others keep their relative order.
  bool MoveMember(JsonNode* member, std::int32_t position);
  // Takes the node out of the object or array that holds it: no parent and
  // no key afterwards. The reference the container held passes to the
  // caller, who must release it.
  void Detach();

  JsonType type() const { return static_cast<JsonType>(type_); }
  std::int32_t refCount() const { return refCount_.load(std::memory_order_relaxed); }
  Heap* heap() const { return heap_; }
  JsonNode* parent() const { return parent_; }
  std::uint32_t keyHash() const {
    if (const MemberTable* table = parent_ ? parent_->members() : nullptr) table->MakeChains();
    return keyHash_;
  }
  // The next member in the same bucket chain of the parent's table.
  JsonNode* nextInBucket() const {
    if (const MemberTable* table = parent_ ? parent_->members() : nullptr) table->MakeChains();
    return nextInBucket_;
  }
  // The member name while the node is a member of an object; empty otherwise.
  std::u16string_view key() const {
    return keyChars_ ? std::u16string_view(keyChars_, keyLength_) : std::u16string_view();
  }
  bool hasKey() const { return keyChars_ != nullptr; }
  // A copy of the scalar's literal text; empty for strings and containers.
  std::u16string TextForm() const;
  bool hasTextForm() const { return (flags_ & kTextFormPlaces) != 0; }
  // The text form without a copy: kept one byte a character (ASCII) or as
  // UTF-16 units; exactly one of the two views is non-empty for a non-empty
  // text form.
  bool textFormIsNarrow() const { return (flags_ & kNarrowText) != 0; }
  std::string_view narrowTextForm() const {
    return hasTextForm() && textFormIsNarrow()
               ? std::string_view(static_cast<const char*>(TextFormChars()), textFormLength_)
               : std::string_view();
  }
  std::u16string_view wideTextForm() const {
    return hasTextForm() && !textFormIsNarrow()
               ? std::u16string_view(static_cast<const char16_t*>(TextFormChars()), textFormLength_)
               : std::u16string_view();
  }

  double realValue() const { return StoredValue().real; }
  std::int64_t integerValue() const { return StoredValue().integer; }
  bool boolValue() const { return StoredValue().boolean != 0; }
  std::u16string_view stringValue() const {
    return hasStringValue() ? std::u16string_view(value_.string, stringLength_) : std::u16string_view();
  }
  bool hasStringValue() const { return type() == JsonType::kString && value_.string != nullptr; }
  // Every access to a container's content comes through these two: a root
  // whose content is still a parsed tape gets its tree here first.
  MemberTable* members() const {
    if (flags_ & kTape) Materialise();
    return type() == JsonType::kObject ? value_.object : nullptr;
  }
  NodeList* elements() const {
    if (flags_ & kTape) Materialise();
    return type() == JsonType::kArray ? value_.array : nullptr;
  }

  // The compact form of a parse whose tree is not made yet (json/tree/tape.h);
  // nullptr once it is made, or for a node that was never parsed that way.
  const Tape* tape() const { return (flags_ & kTape) ? static_cast<const Tape*>(value_.block) : nullptr; }
  // Gives an emptied object or array root `tape` as its content, for the
  // parser. The node's member table or list waits in the tape.
  void AttachTape(Tape* tape) {
    tape->container = value_.block;
    value_.block = tape;
    flags_ |= kTape;
  }
  // Builds the tree from the tape now and frees the tape. Failing for want
  // of memory, it leaves the node an emptied container.
  void Materialise() const;

 private:
  friend class MemberTable;
  friend class QuickTreeBuilder;

  union Value {
    Value() : integer(0) {}
    double real;
    std::int64_t integer;
    std::int32_t boolean;
    char16_t* string;
    MemberTable* object;
    NodeList* array;
    void* block;
  };

  explicit JsonNode(Heap* heap) : heap_(heap) {}
  ~JsonNode() = default;

  // A node whose block has `inlineBytes` more bytes after the record, where a
  // short text form is kept without a block of its own.
  static JsonNode* Make(Heap* heap, JsonType type, std::size_t inlineBytes = 0);
  static JsonNode* MakeNumber(Heap* heap, JsonType type, std::u16string_view text);
  // Frees the node record itself (its content is already gone).
  static void FreeNode(JsonNode* node);
  // Frees what `node` owns. Members and elements are let go: detached, and
  // those whose count drops to zero are pushed on `pending` (chained through
  // their bucket link, so freeing needs no memory of its own).
  static void TakeContent(JsonNode* node, JsonNode*& pending, bool keepContainer);
  static void LetGo(JsonNode* child, Heap* keyHeap, JsonNode*& pending);
  // Frees every node on `pending` and, in turn, what they own.
  static void FreePending(JsonNode* pending);
  // Takes the tape out of the node: its container is back in the value field.
  Tape* TakeTape() {
    auto* tape = static_cast<Tape*>(value_.block);
    value_.block = tape->container;
    flags_ &= static_cast<std::uint8_t>(~kTape);
    return tape;
  }
  void SetType(JsonType type) { type_ = static_cast<std::int8_t>(type); }
  // A parsed tree that its heap holds alone is freed whole with its root;
  // any change that may break that (a new node, a new reference, a node
  // moved in or out, content replaced) ends it.
  void NoteChange() const { NoteChange(heap_); }
  static void NoteChange(Heap* heap) {
    if (ArenaHeap* arena = ArenaHeap::From(heap)) arena->ForgetSoleTree();
  }
  // Bytes of the block after the record that a key kept there takes; what
  // follows is room for one value: a text form, a string or a container.
  std::size_t InlineKeyBytes() const {
    return (flags_ & kInlineKey) && keyChars_ ? ((keyLength_ + 1) * sizeof(char16_t) + 7) & ~std::size_t{7} : 0;
  }
  char* InlineValueSpace() { return reinterpret_cast<char*>(this + 1) + InlineKeyBytes(); }
  std::size_t InlineValueBytes() const { return inlineBytes_ - InlineKeyBytes(); }
  // An inline text form ends where the block ends, so that it stays where it
  // is when the key before it is dropped.
  static std::size_t TextFormBytes(std::size_t length, bool narrow) {
    return ((narrow ? length + 1 : (length + 1) * sizeof(char16_t)) + 7) & ~std::size_t{7};
  }
  const char* InlineTextForm() const {
    return reinterpret_cast<const char*>(this + 1) + inlineBytes_ - TextFormBytes(textFormLength_, textFormIsNarrow());
  }
  // Where the text form's characters are, for a node that has one.
  const void* TextFormChars() const {
    if (flags_ & kInlineText) return InlineTextForm();
    if (flags_ & kBlockText) return static_cast<const char*>(value_.block) + sizeof(Value);
    return ConstantTextForm();
  }
  const char* ConstantTextForm() const {
    if (textFormLength_ == 5) return "false";
    return type() == JsonType::kBool ? "true" : "null";
  }
  // A text form too long for the node's block goes to a block of its own
  // that starts with the value, and the node's value field points to it: no
  // record needs a text pointer.
  const Value& StoredValue() const { return (flags_ & kBlockText) ? *static_cast<const Value*>(value_.block) : value_; }
  Value& MutableValue() { return (flags_ & kBlockText) ? *static_cast<Value*>(value_.block) : value_; }

  // Text forms of scalars are ASCII as a rule (numbers, null, true, false)
  // and are then kept one byte a character; others keep UTF-16 units.
  bool SetTextForm(std::u16string_view text) { return SetTextForm(text, IsAsciiText(text)); }
  // The same for a caller that has already looked at the characters.
  bool SetTextForm(std::u16string_view text, bool narrow);
  static bool IsAsciiText(std::u16string_view text);
  // "null", "true" or "false", told apart by length and type.
  void SetConstantTextForm(std::uint32_t length);
  // The value and text form of a bool node.
  void SetBoolValue(bool value);
  void FreeTextForm();
  bool SetDecimalTextForm(double value);
  bool SetDecimalTextForm(std::int64_t value);
  // A text of at most 64 ASCII characters, as the decimal texts are.
  bool SetAsciiTextForm(std::string_view text);

  // Keys, for the member table: allocated from the table's heap, or kept in
  // the node's own block when the parser made the node with its key.
  bool keyIsInline() const { return (flags_ & kInlineKey) != 0; }
  // Only for a key that is not inline.
  HeapText TakeKey() {
    HeapText key{keyChars_, keyLength_};
    keyChars_ = nullptr;
    keyLength_ = 0;
    return key;
  }
  void SetKey(HeapText key) {
    flags_ &= static_cast<std::uint8_t>(~kInlineKey);
    keyChars_ = key.chars;
    keyLength_ = key.length;
  }
  void FreeKey(Heap* heap) {
    if (keyIsInline()) {
      keyChars_ = nullptr;
      keyLength_ = 0;
      flags_ &= static_cast<std::uint8_t>(~kInlineKey);
      return;
    }
    HeapText key = TakeKey();
    FreeText(heap, key);
  }

  enum Flags : std::uint8_t {
    kNarrowText = 1,     // the text form is one byte a character
    kInlineText = 2,     // the text form is in the node's own block
    kConstantText = 4,   // the text form is a literal of the program, never freed
    kInlineKey = 8,      // the key is in the node's own block
    kInlineString = 16,  // the string is in the node's own block
    kBlockText = 32,     // the text form is in a block of its own, after the value
    kTape = 64,          // the value field points to a Tape: the content is not built yet
  };
  static constexpr std::uint8_t kTextFormPlaces = kInlineText | kConstantText | kBlockText;
  static constexpr std::uint8_t kTextFormFlags = kNarrowText | kTextFormPlaces;

  // Laid out for size: a parsed document holds one record per value.
  std::atomic<std::int32_t> refCount_{1};
  std::int8_t type_ = static_cast<std::int8_t>(JsonType::kNull);
  std::uint8_t flags_ = 0;
  std::uint16_t inlineBytes_ = 0;
  Heap* heap_;
  std::uint32_t keyHash_ = 0;
  std::uint32_t keyLength_ = 0;
  char16_t* keyChars_ = nullptr;  // allocated from the parent table's heap
  Value value_;
  // A string has no text form, and a node with a text form is no string:
  // the two lengths share one field.
  union {
    std::uint32_t stringLength_ = 0;
    std::uint32_t textFormLength_;
  };
  // The node's index in its parent's member order when it was put there: a
  // hint, checked before use, as removals and sorts move members without
  // telling them. It finds a replaced member's place without a search.
  std::uint32_t orderHint_ = 0;
  JsonNode* nextInBucket_ = nullptr;
  JsonNode* parent_ = nullptr;
};

}  // namespace jdsales
