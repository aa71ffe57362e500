// The document's operations on the node at a path: reading it, making and
// setting it, and taking members and elements out.
#include <string>

#include "json/document/gbk_wide.h"
#include "json/document/json_document.h"
#include "json/document/tape_read.h"
#include "json/document/value_read.h"
#include "json/tree/path.h"
#include "json/write/deep_copy.h"
#include "json/write/path_write.h"

namespace jdsales {

namespace {

// Where `path` leads on the tape of a root whose tree is not made yet; the
// tree answers (kUseTree) for any other root.
TapeSpot OnTape(const JsonNode* root, std::u16string_view path) {
  // With no root or no tape the default spot is returned, which sends the caller on to the tree.
  const Tape* tape = root ? root->tape() : nullptr;
  return tape ? FindOnTape(*tape, path) : TapeSpot{};
}

// The value at `path` as the typed readers see it, from the tape or the tree.
ScalarView ScalarAt(const JsonNode* root, std::u16string_view path) {
  // The tape gives three answers: found, missing, or ask the tree. Missing is final and must not
  // fall through to ResolvePath, which would repeat a search already settled.
  const TapeSpot spot = OnTape(root, path);
  if (spot.result == TapeFind::kFound) return TapeScalarAt(*root->tape(), spot.index);
  if (spot.result == TapeFind::kMissing) return ScalarView{};
  // The cast only fits the constness of the parameter; this path reads the resolved node and sets
  // nothing on it.
  return ScalarOf(ResolvePath(const_cast<JsonNode*>(root), path));
}

}  // namespace

// Makes no missing steps, so the removing operations use it too: taking something out of a path
// that does not exist must not create that path.
JsonNode* JsonDocument::Find(std::u16string_view path) const { return ResolvePath(root_.get(), path); }

JsonNode* JsonDocument::FindOrMake(std::u16string_view path) {
  // Tested twice because making the root can itself fail; the second test keeps a null root away
  // from MakePath.
  if (!root_) root_ = MakeOwnRoot();
  if (!root_) return nullptr;
  const SplitPath split(path);
  return MakePath(root_.get(), split.segments());
}

// Reading.

JsonType JsonDocument::TypeAt(std::u16string_view path) const {
  const TapeSpot spot = OnTape(root_.get(), path);
  if (spot.result == TapeFind::kFound) return TapeTypeAt(*root_.get()->tape(), spot.index);
  // The same value stands for a raw node and for no node, so a caller that must tell them apart
  // has to ask Exists.
  if (spot.result == TapeFind::kMissing) return JsonType::kRaw;
  const JsonNode* node = Find(path);
  return node ? node->type() : JsonType::kRaw;
}
JsonType JsonDocument::TypeAt(std::string_view path) const { return TypeAt(WideText(path)); }

JsonDocument JsonDocument::ParentAt(std::u16string_view path) const {
  const JsonNode* node = Find(path);
  // The root of a free-standing tree has no parent, and Holding(nullptr) then yields a document
  // without a root, the same result as for a missing node.
  return Holding(node ? node->parent() : nullptr);
}
JsonDocument JsonDocument::ParentAt(std::string_view path) const { return ParentAt(WideText(path)); }

std::int32_t JsonDocument::CountAt(std::u16string_view path) const {
  // An array's count is on the tape; an object's depends on repeated names.
  const TapeSpot spot = OnTape(root_.get(), path);
  if (spot.result == TapeFind::kMissing) return 0;
  if (spot.result == TapeFind::kFound) {
    const Tape& tape = *root_.get()->tape();
    const TapeTag tag = tape.tag(spot.index);
    // The count is stored in the array's own tape word, so [1,[2,3]] answers 2 without visiting an
    // element or building the tree.
    if (tag == TapeTag::kArray) return static_cast<std::int32_t>(Tape::BOf(tape.words[spot.index]));
    // Scalars end here with 0. An object goes on to the tree lookup below although the tape has
    // found it.
    if (tag != TapeTag::kObject) return 0;
  }
  const JsonNode* node = Find(path);
  const NodeList* children = node ? node->Children() : nullptr;
  return children ? children->count() : 0;
}
std::int32_t JsonDocument::CountAt(std::string_view path) const { return CountAt(WideText(path)); }

JsonDocument JsonDocument::MemberAt(std::u16string_view path, std::u16string_view name) const {
  const JsonNode* node = Find(path);
  // The result shares the member with this tree: a later set through either document shows in
  // both. It also holds its own reference, so the node outlives its removal from here.
  return Holding(node ? node->FindMember(name) : nullptr);
}
JsonDocument JsonDocument::MemberAt(std::string_view path, std::string_view name) const {
  return MemberAt(WideText(path), WideText(name));
}

std::u16string JsonDocument::NameAt(std::u16string_view path) const {
  const JsonNode* node = Find(path);
  // Copies the key, so the returned name does not depend on the node staying alive.
  return node ? std::u16string(node->key()) : std::u16string();
}
std::string JsonDocument::NameAt(std::string_view path) const { return GbkFromWide(NameAt(WideText(path))); }

JsonDocument JsonDocument::ChildAt(std::u16string_view path, std::int32_t index) const {
  const JsonNode* node = Find(path);
  return Holding(node ? node->ChildAt(index) : nullptr);
}
JsonDocument JsonDocument::ChildAt(std::string_view path, std::int32_t index) const {
  return ChildAt(WideText(path), index);
}

bool JsonDocument::Exists(std::u16string_view path) const {
  const TapeSpot spot = OnTape(root_.get(), path);
  // kMissing is a definite no; only kUseTree leaves the question open for Find.
  if (spot.result != TapeFind::kUseTree) return spot.result == TapeFind::kFound;
  return Find(path) != nullptr;
}
bool JsonDocument::Exists(std::string_view path) const { return Exists(WideText(path)); }

// Holding adds a reference to the very node in the tree, so changes through the result reach this
// document. CopyAt is the one to use for a separate tree.
JsonDocument JsonDocument::NodeAt(std::u16string_view path) const { return Holding(Find(path)); }
JsonDocument JsonDocument::NodeAt(std::string_view path) const { return NodeAt(WideText(path)); }

std::u16string JsonDocument::TextFormAt(std::u16string_view path) const {
  const TapeSpot spot = OnTape(root_.get(), path);
  if (spot.result == TapeFind::kFound) return TapeTextFormAt(*root_.get()->tape(), spot.index);
  // An empty result has several causes: a missing step, a string or a container. It cannot serve
  // as a test for existence.
  if (spot.result == TapeFind::kMissing) return std::u16string();
  const JsonNode* node = Find(path);
  return node ? node->TextForm() : std::u16string();
}
std::string JsonDocument::TextFormAt(std::string_view path) const { return GbkFromWide(TextFormAt(WideText(path))); }

std::u16string JsonDocument::GetText(std::u16string_view path) const {
  const TapeSpot spot = OnTape(root_.get(), path);
  if (spot.result == TapeFind::kFound) return TapeTextAt(*root_.get()->tape(), spot.index);
  if (spot.result == TapeFind::kMissing) return std::u16string();
  return ReadText(Find(path));
}
// Converts twice, the path on the way in and the text on the way out; the lookup itself runs in
// UTF-16.
std::string JsonDocument::GetText(std::string_view path) const { return GbkFromWide(GetText(WideText(path))); }

// The four typed getters share ScalarAt and differ only in the final conversion, so a change to
// how a path is looked up belongs there and reaches all of them.
bool JsonDocument::GetBool(std::u16string_view path) const { return ReadBool(ScalarAt(root_.get(), path)); }
bool JsonDocument::GetBool(std::string_view path) const { return GetBool(WideText(path)); }

double JsonDocument::GetReal(std::u16string_view path) const { return ReadReal(ScalarAt(root_.get(), path)); }
double JsonDocument::GetReal(std::string_view path) const { return GetReal(WideText(path)); }

std::int64_t JsonDocument::GetInt64(std::u16string_view path) const { return ReadInt64(ScalarAt(root_.get(), path)); }
std::int64_t JsonDocument::GetInt64(std::string_view path) const { return GetInt64(WideText(path)); }

std::int32_t JsonDocument::GetInt32(std::u16string_view path) const { return ReadInt32(ScalarAt(root_.get(), path)); }
std::int32_t JsonDocument::GetInt32(std::string_view path) const { return GetInt32(WideText(path)); }

std::int32_t JsonDocument::MemberNames(std::u16string_view path, std::vector<std::u16string>& names) const {
  // Cleared before the lookup, so the caller's old names are gone even when the path leads to no
  // object and 0 is returned.
  names.clear();
  const JsonNode* node = Find(path);
  // Arrays have children too, but without names, so the type is tested and not just the presence
  // of a list.
  if (!node || node->type() != JsonType::kObject) return 0;
  for (const JsonNode* member : *node->Children()) names.emplace_back(member->key());
  return static_cast<std::int32_t>(names.size());
}
std::int32_t JsonDocument::MemberNames(std::string_view path, std::vector<std::string>& names) const {
  // The names are collected in UTF-16 first and converted one by one, which keeps member order and
  // count the same in both overloads.
  std::vector<std::u16string> wide;
  MemberNames(WideText(path), wide);
  names.clear();
  for (const std::u16string& name : wide) names.push_back(GbkFromWide(name));
  return static_cast<std::int32_t>(names.size());
}

std::int32_t JsonDocument::Children(std::u16string_view path, std::vector<JsonDocument>& children) const {
  children.clear();
  const JsonNode* node = Find(path);
  const NodeList* list = node ? node->Children() : nullptr;
  if (!list) return 0;
  // Each entry takes its own reference on the child, so the entries stay usable after the
  // container is emptied or dropped. Only direct children are listed: [1,[2,3]] gives two
  // documents, the second holding the inner array.
  for (JsonNode* child : *list) children.push_back(Holding(child));
  return static_cast<std::int32_t>(children.size());
}
std::int32_t JsonDocument::Children(std::string_view path, std::vector<JsonDocument>& children) const {
  return Children(WideText(path), children);
}

// Taking out.

bool JsonDocument::RemoveMember(std::u16string_view path, std::u16string_view name) {
  JsonNode* node = Find(path);
  JsonNode* member = node ? node->FindMember(name) : nullptr;
  if (!member) return false;
  // Detach unlinks the member but leaves the container's reference to the caller, and Release
  // gives it back. In the other order the node could be destroyed while the object still lists it.
  // A document that holds the member keeps it alive as a tree of its own.
  member->Detach();
  member->Release();
  return true;
}
bool JsonDocument::RemoveMember(std::string_view path, std::string_view name) {
  return RemoveMember(WideText(path), WideText(name));
}

bool JsonDocument::RemoveElement(std::u16string_view path, std::int32_t index) {
  JsonNode* node = Find(path);
  // The type test matters because ChildAt also answers for objects, by position: without it, index
  // 0 on an object would take out its first member.
  JsonNode* element = node && node->type() == JsonType::kArray ? node->ChildAt(index) : nullptr;
  if (!element) return false;
  element->Detach();
  element->Release();
  return true;
}
bool JsonDocument::RemoveElement(std::string_view path, std::int32_t index) {
  return RemoveElement(WideText(path), index);
}

bool JsonDocument::EmptyAt(std::u16string_view path) {
  // Uses Find, so emptying a path that does not exist returns false and adds nothing to the tree.
  JsonNode* node = Find(path);
  if (!node) return false;
  node->Empty();
  return true;
}
bool JsonDocument::EmptyAt(std::string_view path) { return EmptyAt(WideText(path)); }

// Making and setting.

bool JsonDocument::MakeObjectAt(std::u16string_view path) {
  JsonNode* node = FindOrMake(path);
  // Fails either when the path cannot be made or when the node cannot be changed. In the second
  // case the steps FindOrMake added stay in the tree.
  return node && node->MakeObjectInPlace();
}
bool JsonDocument::MakeObjectAt(std::string_view path) { return MakeObjectAt(WideText(path)); }

bool JsonDocument::MakeArrayAt(std::u16string_view path) {
  JsonNode* node = FindOrMake(path);
  return node && node->MakeArrayInPlace();
}
bool JsonDocument::MakeArrayAt(std::string_view path) { return MakeArrayAt(WideText(path)); }

bool JsonDocument::SetStringAt(std::u16string_view path, std::u16string_view text) {
  // The node is changed in place, so documents already holding it see the new string.
  JsonNode* node = FindOrMake(path);
  return node && node->SetString(text);
}
bool JsonDocument::SetStringAt(std::string_view path, std::string_view text) {
  return SetStringAt(WideText(path), WideText(text));
}

bool JsonDocument::SetNullAt(std::u16string_view path) {
  JsonNode* node = FindOrMake(path);
  // SetNull reports no failure, so a false here means only that the path could not be made.
  // SetBoolAt works the same way.
  if (!node) return false;
  node->SetNull();
  return true;
}
bool JsonDocument::SetNullAt(std::string_view path) { return SetNullAt(WideText(path)); }

bool JsonDocument::SetBoolAt(std::u16string_view path, bool value) {
  JsonNode* node = FindOrMake(path);
  if (!node) return false;
  node->SetBool(value);
  return true;
}
bool JsonDocument::SetBoolAt(std::string_view path, bool value) { return SetBoolAt(WideText(path), value); }

bool JsonDocument::SetRealAt(std::u16string_view path, double value) {
  JsonNode* node = FindOrMake(path);
  return node && node->SetReal(value);
}
bool JsonDocument::SetRealAt(std::string_view path, double value) { return SetRealAt(WideText(path), value); }

bool JsonDocument::SetInt64At(std::u16string_view path, std::int64_t value) {
  JsonNode* node = FindOrMake(path);
  // SetInteger can fail, unlike SetNull and SetBool, so its result is passed on to the caller.
  return node && node->SetInteger(value);
}
bool JsonDocument::SetInt64At(std::string_view path, std::int64_t value) { return SetInt64At(WideText(path), value); }

// Widening to 64 bits keeps every 32-bit value and its sign, so -5 is stored as -5 and one integer
// setter serves both widths.
bool JsonDocument::SetInt32At(std::u16string_view path, std::int32_t value) { return SetInt64At(path, value); }
bool JsonDocument::SetInt32At(std::string_view path, std::int32_t value) { return SetInt64At(path, value); }

}  // namespace jdsales
