// The document's operations over whole subtrees: writing them out, putting
// copies of other documents in, copying out, sorting and merging.
#include <string>

#include "json/document/gbk_wide.h"
#include "json/document/json_document.h"
#include "json/tree/path.h"
#include "json/write/deep_copy.h"
#include "json/write/merge.h"
#include "json/write/path_write.h"

namespace jdsales {

namespace {

// A copy of `source` made on the heap of the tree at `root` (given an empty
// object root first when there is none). Made before the target is looked up
// or made, so `source` may belong to the same tree.
NodeHolder CopyForTree(NodeHolder& root, const JsonNode* source) {
  // A missing source is turned away first, so it never gives a root to a document that had none.
  if (!source) return NodeHolder();
  if (!root) root = MakeOwnRoot();
  if (!root) return NodeHolder();
  // The copy is made on the target tree's own heap, so it can be linked into that tree as it is.
  // The holder owns its reference and drops the copy if it never gets linked.
  return NodeHolder::Adopt(DeepCopy(source, root.get()->heap()));
}

}  // namespace

std::u16string JsonDocument::ToJsonText(std::u16string_view path, const JsonWriteOptions& options) const {
  return WriteJson(Find(path), options);
}
std::string JsonDocument::ToJsonText(std::string_view path, const JsonWriteOptions& options) const {
  return WriteJsonGbk(Find(WideText(path)), options);
}

bool JsonDocument::PutMemberCopy(std::u16string_view path, std::u16string_view name, const JsonDocument& other) {
  NodeHolder copy = CopyForTree(root_, other.Root());
  JsonNode* target = copy ? FindOrMake(path) : nullptr;
  if (!target || !target->PutMember(name, copy.get())) return false;
  // PutMember has taken over the copy's reference, so the holder must give it up, or its
  // destructor would release a node the tree still holds. When the put fails, the holder keeps the
  // reference and frees the copy.
  copy.Take();
  return true;
}
bool JsonDocument::PutMemberCopy(std::string_view path, std::string_view name, const JsonDocument& other) {
  return PutMemberCopy(WideText(path), WideText(name), other);
}

bool JsonDocument::AppendCopy(std::u16string_view path, const JsonDocument& other) {
  NodeHolder copy = CopyForTree(root_, other.Root());
  JsonNode* target = copy ? FindOrMake(path) : nullptr;
  if (!target || !target->AppendElement(copy.get())) return false;
  copy.Take();
  return true;
}
bool JsonDocument::AppendCopy(std::string_view path, const JsonDocument& other) {
  return AppendCopy(WideText(path), other);
}

bool JsonDocument::InsertCopy(std::u16string_view path, std::int32_t index, const JsonDocument& other) {
  NodeHolder copy = CopyForTree(root_, other.Root());
  JsonNode* target = copy ? FindOrMake(path) : nullptr;
  if (!target) return false;
  const NodeList* elements = target->elements();
  // A target without an element list counts as empty, so only index 0 passes for it. An array of 3
  // takes 0 to 3, where 3 puts the copy at the end.
  const std::int32_t count = elements ? elements->count() : 0;
  // Checked before the target is made an array, so a bad index changes nothing.
  if (index < 0 || index > count) return false;
  if (!target->InsertElement(index, copy.get())) return false;
  copy.Take();
  return true;
}
bool JsonDocument::InsertCopy(std::string_view path, std::int32_t index, const JsonDocument& other) {
  return InsertCopy(WideText(path), index, other);
}

bool JsonDocument::SetElementCopy(std::u16string_view path, std::int32_t index, const JsonDocument& other) {
  if (index < 0) return false;
  NodeHolder copy = CopyForTree(root_, other.Root());
  if (!copy) return false;
  JsonNode* target = FindOrMake(path);
  // An object at the path would take the index as a member position.
  if (!target || !target->MakeArrayInPlace()) return false;
  // A path of one index step, followed from the target itself, so that ReplaceElement finds an
  // element at `index` even when the array was shorter.
  const std::vector<PathSegment> fillUp{PathSegment{PathSegmentKind::kIndex, {}, index}};
  if (!MakePath(target, fillUp)) return false;
  if (!target->ReplaceElement(index, copy.get())) return false;
  copy.Take();
  return true;
}
bool JsonDocument::SetElementCopy(std::string_view path, std::int32_t index, const JsonDocument& other) {
  return SetElementCopy(WideText(path), index, other);
}

// Unlike copying the handle, which shares the root, this gives a tree of its own, so later changes
// to one do not show in the other.
JsonDocument JsonDocument::CopyAt(std::u16string_view path) const {
  JsonDocument doc;
  doc.root_ = DeepCopyAsRoot(Find(path));
  return doc;
}
JsonDocument JsonDocument::CopyAt(std::string_view path) const { return CopyAt(WideText(path)); }

// Uses Find rather than FindOrMake, so sorting adds no steps to the tree. The node itself is
// reordered, which handles sharing the root see too.
bool JsonDocument::SortByName(std::u16string_view path, bool descending) {
  return SortMembersByName(Find(path), descending);
}
bool JsonDocument::SortByName(std::string_view path, bool descending) { return SortByName(WideText(path), descending); }

bool JsonDocument::Sort(std::u16string_view path, NodeComparison compare, void* value) {
  return SortChildren(Find(path), compare, value);
}
bool JsonDocument::Sort(std::string_view path, NodeComparison compare, void* value) {
  return Sort(WideText(path), compare, value);
}

// The text is parsed into a document of its own first, so one that fails to parse or is not an
// object leaves this tree untouched, with no step of the path made.
bool JsonDocument::MergeText(std::u16string_view path, std::u16string_view text, bool addMissing, bool decodeEscapes) {
  JsonDocument parsed;
  if (!parsed.ParseText(text, decodeEscapes) || parsed.Root()->type() != JsonType::kObject) return false;
  JsonNode* target = FindOrMake(path);
  return target && MergeObject(target, parsed.Root(), addMissing);
}
bool JsonDocument::MergeText(std::string_view path, std::string_view text, bool addMissing, bool decodeEscapes) {
  JsonDocument parsed;
  if (!parsed.ParseText(text, decodeEscapes) || parsed.Root()->type() != JsonType::kObject) return false;
  JsonNode* target = FindOrMake(WideText(path));
  return target && MergeObject(target, parsed.Root(), addMissing);
}

bool JsonDocument::PutMemberCopies(std::string_view path, const JsonDocument& other) {
  const JsonNode* source = other.Root();
  // Checked before CopyForTree, which would otherwise give a document without a root an empty
  // object even for a source that cannot be used.
  if (!source || source->type() != JsonType::kObject) return false;
  // Only the members move to the target. The copied object itself stays with the holder, which
  // frees it at the end, so there is no Take here.
  const NodeHolder copy = CopyForTree(root_, source);
  JsonNode* target = copy ? FindOrMake(WideText(path)) : nullptr;
  return target && MoveMembers(target, copy.get());
}

bool JsonDocument::AppendElementCopies(std::string_view path, const JsonDocument& other) {
  const JsonNode* source = other.Root();
  if (!source || source->type() != JsonType::kArray) return false;
  const NodeHolder copy = CopyForTree(root_, source);
  JsonNode* target = copy ? FindOrMake(WideText(path)) : nullptr;
  return target && MoveElements(target, copy.get());
}

bool JsonDocument::InsertMemberCopy(std::u16string_view path, std::u16string_view name, std::int32_t position,
                                    const JsonDocument& other) {
  NodeHolder copy = CopyForTree(root_, other.Root());
  JsonNode* target = copy ? FindOrMake(path) : nullptr;
  if (!target) return false;
  const MemberTable* table = target->members();
  std::int32_t others = table ? table->count() : 0;
  // A member that already has this name will be replaced, so it does not count as a place. With
  // members a, b and c, putting b allows positions 0 to 2, while a new name d allows 0 to 3.
  if (target->FindMember(name)) --others;
  if (position < 0 || position > others) return false;
  JsonNode* member = copy.get();
  if (!target->PutMember(name, member)) return false;
  // The object now owns the member and keeps it alive, so the bare pointer can still be used for
  // the move.
  copy.Take();
  return target->MoveMember(member, position);
}
bool JsonDocument::InsertMemberCopy(std::string_view path, std::string_view name, std::int32_t position,
                                    const JsonDocument& other) {
  return InsertMemberCopy(WideText(path), WideText(name), position, other);
}

}  // namespace jdsales
