// JsonDocument: a handle on one JSON value held as a tree of counted nodes.
//
// Texts that cross the document's boundary (a text to parse, a path, a name,
// a text read out) come as GBK (std::string_view / std::string) or as UTF-16
// (std::u16string_view / std::u16string); inside, everything is UTF-16. An
// operation that exists for both encodings is one name with two overloads.
// Copies of a handle share one tree.
//
// The operations are declared in the order of the document's operation
// table (slot numbers in the comments).
//
// Paths: see json/tree/path.h. Reading operations walk a path and make nothing; a
// missing step reads as none (type -1, count 0, empty text, false, 0).
// Writing operations make the missing steps first (json/write/path_write.h):
// missing members as null, arrays filled with nulls up to the index; a
// document without a root gets an empty object root. They return false when
// a step or the change cannot be made.
//
// "A new document holding a node" holds that very node (one reference), not
// a copy: changes through either are seen by both. Operations that put
// "another document's root" put a deep copy of it, made before the target
// is touched, so the other document may be this one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse/parser.h"
#include "json/tree/json_node.h"
#include "json/tree/node_holder.h"
#include "json/write/json_writer.h"
#include "json/write/node_sort.h"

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

  // 2 (GBK), 3 (UTF-16): gives the handle a new empty object root (other
  // handles keep the old tree) and, when `parse` is set, parses `text` into
  // it. `error` is written only when parsing or when the root cannot be made
  // (ParseCode::kNoMemory).
  bool CreateFromText(std::string_view text, bool parse, bool decodeEscapes, ParseCode& error, std::int32_t& position);
  bool CreateFromText(std::string_view text, bool parse = true, bool decodeEscapes = false);
  bool CreateFromText(std::u16string_view text, bool parse, bool decodeEscapes, ParseCode& error,
                      std::int32_t& position);
  bool CreateFromText(std::u16string_view text, bool parse = true, bool decodeEscapes = false);

  // 4: drops the root (one Release); the document then has no root.
  void DropRoot() { root_.Reset(); }

  // 5: the root node, taking no reference; nullptr before the first parse.
  JsonNode* Root() const { return root_.get(); }

  // 6: makes `node` the root (one reference taken on it, the old root
  // released). The node may stay a member or element elsewhere. nullptr
  // drops the root.
  void SetRoot(JsonNode* node);

  // 7-14: a new document holding a new node, made on this document's heap
  // (the root's, or the process heap when there is no root). The new
  // document has no root when memory runs out.
  JsonDocument NewObject() const;                          // 7
  JsonDocument NewArray() const;                           // 8
  JsonDocument NewNull() const;                            // 9
  JsonDocument NewBool(bool value) const;                  // 10
  JsonDocument NewString(std::u16string_view text) const;  // 11
  JsonDocument NewString(std::string_view text) const;     // 12 (GBK)
  JsonDocument NewReal(double value) const;                // 13
  JsonDocument NewInt64(std::int64_t value) const;         // 14

  // 15 (UTF-16), 16 (GBK): parses `text` into the existing root (made as an
  // empty object first when there is none), so every handle sharing the root
  // sees the result. True when `error` is kOk; on failure the root is left
  // emptied.
  bool ParseText(std::u16string_view text, bool decodeEscapes, ParseCode& error, std::int32_t& position);
  bool ParseText(std::u16string_view text, bool decodeEscapes = false);
  bool ParseText(std::string_view text, bool decodeEscapes, ParseCode& error, std::int32_t& position);
  bool ParseText(std::string_view text, bool decodeEscapes = false);

  // 17 (UTF-16), 18 (GBK): the JSON text of the node at a path, in the
  // encoding of the path (json/write/json_writer.h gives the options and the rules
  // that make it read back as the same tree); empty when there is no node.
  std::u16string ToJsonText(std::u16string_view path, const JsonWriteOptions& options = {}) const;
  std::string ToJsonText(std::string_view path, const JsonWriteOptions& options = {}) const;

  // 19 (GBK), 20 (UTF-16): the type of the node at a path; kRaw (-1, as for
  // a raw node) when there is none.
  JsonType TypeAt(std::string_view path) const;
  JsonType TypeAt(std::u16string_view path) const;

  // 21 (GBK), 22 (UTF-16): a new document holding the parent of the node at
  // a path; without a root when the node has no parent.
  JsonDocument ParentAt(std::string_view path) const;
  JsonDocument ParentAt(std::u16string_view path) const;

  // 23 (GBK), 24 (UTF-16): the member or element count of the node at a
  // path; 0 for other types and for no node.
  std::int32_t CountAt(std::string_view path) const;
  std::int32_t CountAt(std::u16string_view path) const;

  // 25: takes the root out of the object or array that holds it (if any),
  // which drops its reference; the document keeps the node as its root.
  void DetachRoot();

  // 26 (UTF-16), 27 (GBK): removes and releases the member `name` of the
  // object at a path. False when there is no such member.
  bool RemoveMember(std::u16string_view path, std::u16string_view name);
  bool RemoveMember(std::string_view path, std::string_view name);

  // 28 (GBK), 29 (UTF-16): removes and releases the element at `index` of the
  // array at a path; later elements move down. False when there is none.
  bool RemoveElement(std::string_view path, std::int32_t index);
  bool RemoveElement(std::u16string_view path, std::int32_t index);

  // 30 (GBK), 31 (UTF-16): empties the node at a path in place (members and
  // elements released, the type kept; see JsonNode::Empty). False for no node.
  bool EmptyAt(std::string_view path);
  bool EmptyAt(std::u16string_view path);

  // 32 (GBK), 33 (UTF-16): puts a copy of `other`'s root into the object at
  // a path (made an object if it is not one) under `name`, replacing a member
  // of that name in its place. False when `other` has no root.
  bool PutMemberCopy(std::string_view path, std::string_view name, const JsonDocument& other);
  bool PutMemberCopy(std::u16string_view path, std::u16string_view name, const JsonDocument& other);

  // 34 (GBK), 35 (UTF-16): a new document holding the member `name` of the
  // object at a path.
  JsonDocument MemberAt(std::string_view path, std::string_view name) const;
  JsonDocument MemberAt(std::u16string_view path, std::u16string_view name) const;

  // 36 (UTF-16), 37 (GBK): the member name of the node at a path; empty when
  // it is no member of an object.
  std::u16string NameAt(std::u16string_view path) const;
  std::string NameAt(std::string_view path) const;

  // 38 (GBK), 39 (UTF-16): appends a copy of `other`'s root to the array at
  // a path (made an array if it is not one).
  bool AppendCopy(std::string_view path, const JsonDocument& other);
  bool AppendCopy(std::u16string_view path, const JsonDocument& other);

  // 40 (GBK), 41 (UTF-16): inserts a copy of `other`'s root into the array at
  // a path at `index` (0..count); later elements move up. False for an index
  // outside that range.
  bool InsertCopy(std::string_view path, std::int32_t index, const JsonDocument& other);
  bool InsertCopy(std::u16string_view path, std::int32_t index, const JsonDocument& other);

  // 42 (GBK), 43 (UTF-16): a new document holding the element at `index` of
  // the array at a path, or for an object the member at that position.
  JsonDocument ChildAt(std::string_view path, std::int32_t index) const;
  JsonDocument ChildAt(std::u16string_view path, std::int32_t index) const;

  // 44 (GBK), 45 (UTF-16): sets the element at `index` (0 or more) of the
  // array at a path (made an array if it is not one) to a copy of `other`'s
  // root, releasing the element that was there; beyond the end, the array is
  // first filled with nulls.
  bool SetElementCopy(std::string_view path, std::int32_t index, const JsonDocument& other);
  bool SetElementCopy(std::u16string_view path, std::int32_t index, const JsonDocument& other);

  // 46 (UTF-16), 47 (GBK): whether every step of a path exists.
  bool Exists(std::u16string_view path) const;
  bool Exists(std::string_view path) const;

  // 48 (GBK), 49 (UTF-16): a new document holding the node at a path.
  JsonDocument NodeAt(std::string_view path) const;
  JsonDocument NodeAt(std::u16string_view path) const;

  // 50 (GBK), 51 (UTF-16): makes the node at a path an object; one that
  // already is keeps its members.
  bool MakeObjectAt(std::string_view path);
  bool MakeObjectAt(std::u16string_view path);
  // 52 (GBK), 53 (UTF-16): the same for an array.
  bool MakeArrayAt(std::string_view path);
  bool MakeArrayAt(std::u16string_view path);

  // 54 (GBK), 55 (UTF-16): sets the node at a path to a string, given in the
  // encoding of the path.
  bool SetStringAt(std::string_view path, std::string_view text);
  bool SetStringAt(std::u16string_view path, std::u16string_view text);

  // 56-65: set the node at a path (in place: it keeps its parent and name).
  // A number set from a value gets the value's shortest decimal text as its
  // text form.
  bool SetNullAt(std::u16string_view path);                       // 56
  bool SetNullAt(std::string_view path);                          // 57
  bool SetBoolAt(std::u16string_view path, bool value);           // 58
  bool SetBoolAt(std::string_view path, bool value);              // 59
  bool SetRealAt(std::u16string_view path, double value);         // 60
  bool SetRealAt(std::string_view path, double value);            // 61
  bool SetInt64At(std::u16string_view path, std::int64_t value);  // 62
  bool SetInt64At(std::string_view path, std::int64_t value);     // 63
  bool SetInt32At(std::u16string_view path, std::int32_t value);  // 64 (kept as an integer node)
  bool SetInt32At(std::string_view path, std::int32_t value);     // 65

  // 66 (GBK), 67 (UTF-16): the text form of the node at a path (a number's
  // literal text, "null", "true", "false", a raw node's content); empty for
  // strings, containers and no node.
  std::string TextFormAt(std::string_view path) const;
  std::u16string TextFormAt(std::u16string_view path) const;

  // 68 (GBK), 69 (UTF-16): the node at a path as text: the text form of a
  // null, bool or number, the text of a string, empty otherwise.
  std::string GetText(std::string_view path) const;
  std::u16string GetText(std::u16string_view path) const;

  // 70 (UTF-16), 71 (GBK): the node at a path as a bool (json/document/value_read.h).
  bool GetBool(std::u16string_view path) const;
  bool GetBool(std::string_view path) const;

  // 72 (UTF-16), 73 (GBK): the node at a path as a real.
  double GetReal(std::u16string_view path) const;
  double GetReal(std::string_view path) const;

  // 74 (UTF-16), 75 (GBK): the node at a path read as a 64-bit integer; 0
  // for a missing step, a wrong type, or a document without a root.
  std::int64_t GetInt64(std::u16string_view path) const;
  std::int64_t GetInt64(std::string_view path) const;

  // 76 (UTF-16), 77 (GBK): the node at a path as a 32-bit integer.
  std::int32_t GetInt32(std::u16string_view path) const;
  std::int32_t GetInt32(std::string_view path) const;

  // 78 (UTF-16), 79 (GBK): replaces `names` with the member names of the
  // object at a path, in member order; returns their count (0 for no object).
  std::int32_t MemberNames(std::u16string_view path, std::vector<std::u16string>& names) const;
  std::int32_t MemberNames(std::string_view path, std::vector<std::string>& names) const;

  // 80 (UTF-16), 81 (GBK): replaces `children` with one new document for
  // each member or element of the node at a path, each holding that node;
  // returns their count.
  std::int32_t Children(std::u16string_view path, std::vector<JsonDocument>& children) const;
  std::int32_t Children(std::string_view path, std::vector<JsonDocument>& children) const;

  // 82 (UTF-16), 83 (GBK): a new document holding a deep copy of the node at
  // a path, as a tree of its own.
  JsonDocument CopyAt(std::u16string_view path) const;
  JsonDocument CopyAt(std::string_view path) const;

  // 84 (UTF-16), 85 (GBK): sorts the member order of the object at a path by
  // name (UTF-16 code unit order, see json/write/node_sort.h), ascending or, with
  // `descending`, descending. False for no object.
  bool SortByName(std::u16string_view path, bool descending = false);
  bool SortByName(std::string_view path, bool descending = false);

  // 86 (UTF-16), 87 (GBK): sorts the member order or the elements of the node
  // at a path with `compare`, which receives `value` too; stable.
  bool Sort(std::u16string_view path, NodeComparison compare, void* value);
  bool Sort(std::string_view path, NodeComparison compare, void* value);

  // 88 (UTF-16), 89 (GBK): parses `text` (in the encoding of the path) and
  // merges its object into the object at a path (made an object if it is
  // not one; json/write/merge.h): members both
  // have are merged when both are objects and otherwise take the new value;
  // members the target lacks are added only with `addMissing`. False, with
  // nothing changed, when the text does not parse to an object.
  bool MergeText(std::u16string_view path, std::u16string_view text, bool addMissing, bool decodeEscapes = false);
  bool MergeText(std::string_view path, std::string_view text, bool addMissing, bool decodeEscapes = false);

  // 90: puts copies of all members of `other`'s object root into the object
  // at a GBK path, replacing members of the same names in their places.
  bool PutMemberCopies(std::string_view path, const JsonDocument& other);

  // 91: appends copies of all elements of `other`'s array root to the array
  // at a GBK path.
  bool AppendElementCopies(std::string_view path, const JsonDocument& other);

  // 92 (UTF-16), 93 (GBK): puts a copy of `other`'s root into the object at a
  // path under `name`, at `position` (0..count of the other members) of the
  // member order; a member of that name is replaced. False for a position
  // outside that range.
  bool InsertMemberCopy(std::u16string_view path, std::u16string_view name, std::int32_t position,
                        const JsonDocument& other);
  bool InsertMemberCopy(std::string_view path, std::string_view name, std::int32_t position, const JsonDocument& other);

 private:
  // A document holding `node`, taking a reference on it (none for nullptr).
  static JsonDocument Holding(JsonNode* node);
  // A document holding a new node made on this document's heap.
  template <typename Make>
  JsonDocument HoldingNew(Make&& make) const;

  JsonNode* Find(std::u16string_view path) const;
  // The node at a path for writing: missing steps made, a root made when
  // there is none.
  JsonNode* FindOrMake(std::u16string_view path);

  NodeHolder root_;
};

}  // namespace jdsales
