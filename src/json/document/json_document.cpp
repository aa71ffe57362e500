/*
 * Gives a document handle its tree: parsed from text, built from a single value, or taken over
 * from a node that already exists. Text in either encoding is cut at its first zero, brought into
 * a terminated UTF-16 buffer that lives only for the call, and handed to ParseWide together with
 * the root node to fill. CreateFromText swaps in a fresh root before it parses, while ParseText
 * refills the node already there, so only ParseText shows through other handles on the same root.
 * The New functions build a node on the current root's heap and return it in a separate handle.
 */
#include "json/document/json_document.h"

#include <memory>
#include <new>
#include <string>

#include "json/document/gbk_wide.h"
#include "json/memory/large_blocks.h"
#include "json/parse/parser.h"
#include "json/write/deep_copy.h"

namespace jdsales {

namespace {

// Room for the UTF-16 copy of a text and its terminator: on the stack for a
// short reply, a large block otherwise (huge pages for a big text, whose
// copy would else be faulted in page by page on every parse).
class UnitBuffer {
 public:
  explicit UnitBuffer(std::size_t units) : bytes_(units * sizeof(char16_t)) {
    // The count includes the terminator: a text of 1023 units still fits the stack array, while
    // one of 1024 units asks for 1025 and takes a block of 2050 bytes.
    data_ = units <= kOnStack ? stack_ : static_cast<char16_t*>(AllocateLarge(bytes_));
  }
  // data_ may point into the object's own stack_, and a large block is freed by one destructor, so
  // a member-by-member copy would dangle or free twice.
  UnitBuffer(const UnitBuffer&) = delete;
  UnitBuffer& operator=(const UnitBuffer&) = delete;
  ~UnitBuffer() {
    if (data_ != stack_) FreeLarge(data_, bytes_);
  }
  char16_t* data() const { return data_; }

 private:
  static constexpr std::size_t kOnStack = 1024;
  std::size_t bytes_;
  char16_t* data_;
  // Left uninitialised: the copy writes every unit that is read.
  char16_t stack_[kOnStack];
};

// Parses a UTF-16 text, which ends at its first zero unit, into `root`.
ParseOutcome ParseUnits(JsonNode* root, std::u16string_view text, bool decodeEscapes) {
  const std::size_t zero = text.find(u'\0');
  if (zero != std::u16string_view::npos) text = text.substr(0, zero);
  // The parser wants a terminator after the text.
  const UnitBuffer wide(text.size() + 1);
  if (!wide.data()) return ParseWide(root, nullptr, 0, decodeEscapes);
  std::copy(text.begin(), text.end(), wide.data());
  wide.data()[text.size()] = u'\0';
  return ParseWide(root, wide.data(), static_cast<std::int32_t>(text.size()), decodeEscapes);
}

ParseOutcome ParseGbk(JsonNode* root, std::string_view text, bool decodeEscapes) {
  // A GBK trail byte is never zero, so this cut cannot split a two-byte character.
  const std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  // GBK spends one or two bytes on a character that becomes one UTF-16 unit, so the byte count is
  // room enough. Four bytes holding two Chinese characters decode to length 2, which is why the
  // terminator goes at the decoded length and not at text.size().
  const UnitBuffer wide(text.size() + 1);
  if (!wide.data()) return ParseWide(root, nullptr, 0, decodeEscapes);  // as for the empty text
  const std::size_t length = DecodeGbk(text, wide.data());
  wide.data()[length] = u'\0';
  // A decoded text holds no zero unit: the input was cut at its first zero.
  return ParseWide(root, wide.data(), static_cast<std::int32_t>(length), decodeEscapes);
}

// The two entries that differ only in the text's encoding.
template <typename Text>
ParseOutcome ParseAny(JsonNode* root, Text text, bool decodeEscapes) {
  // The choice must be made at compile time: neither view type converts to the other, so a plain
  // if would not compile for either one.
  if constexpr (std::is_same_v<Text, std::string_view>) {
    return ParseGbk(root, text, decodeEscapes);
  } else {
    return ParseUnits(root, text, decodeEscapes);
  }
}

// The old root is let go before parsing starts, so a failed parse does not bring it back. With
// `parse` false, `error` and `position` keep whatever the caller had in them.
template <typename Text>
bool CreateRootAndParse(NodeHolder& root, Text text, bool parse, bool decodeEscapes, ParseCode& error,
                        std::int32_t& position) {
  root = MakeOwnRoot();
  if (!root) {
    error = ParseCode::kNoMemory;
    position = 0;
    return false;
  }
  if (!parse) return true;
  const ParseOutcome outcome = ParseAny(root.get(), text, decodeEscapes);
  error = outcome.code;
  position = outcome.position;
  return outcome.code == ParseCode::kOk;
}

// Keeps the node and changes its content. If handles A and B share a root, a parse through A is
// what B reads next, whereas CreateRootAndParse would leave B on the old tree.
template <typename Text>
bool ParseIntoRoot(NodeHolder& root, Text text, bool decodeEscapes, ParseCode& error, std::int32_t& position) {
  if (!root) root = MakeOwnRoot();
  const ParseOutcome outcome = ParseAny(root.get(), text, decodeEscapes);
  error = outcome.code;
  position = outcome.position;
  return outcome.code == ParseCode::kOk;
}

}  // namespace

bool JsonDocument::CreateFromText(std::string_view text, bool parse, bool decodeEscapes, ParseCode& error,
                                  std::int32_t& position) {
  return CreateRootAndParse(root_, text, parse, decodeEscapes, error, position);
}

// For callers that need only the yes or no; the code and position go to locals that are dropped.
bool JsonDocument::CreateFromText(std::string_view text, bool parse, bool decodeEscapes) {
  ParseCode error = ParseCode::kOk;
  std::int32_t position = 0;
  return CreateFromText(text, parse, decodeEscapes, error, position);
}

bool JsonDocument::CreateFromText(std::u16string_view text, bool parse, bool decodeEscapes, ParseCode& error,
                                  std::int32_t& position) {
  return CreateRootAndParse(root_, text, parse, decodeEscapes, error, position);
}

bool JsonDocument::CreateFromText(std::u16string_view text, bool parse, bool decodeEscapes) {
  ParseCode error = ParseCode::kOk;
  std::int32_t position = 0;
  return CreateFromText(text, parse, decodeEscapes, error, position);
}

void JsonDocument::SetRoot(JsonNode* node) {
  // Adopt takes over a reference without adding one, so it is added here first. That order also
  // keeps the node alive when it is already the root, or hangs below the old root that is about to
  // be released.
  if (node) node->AddRef();
  root_ = NodeHolder::Adopt(node);
}

JsonDocument JsonDocument::Holding(JsonNode* node) {
  JsonDocument doc;
  doc.SetRoot(node);
  return doc;
}

// A new node arrives with one reference, which Adopt takes over; an AddRef as in SetRoot would
// leak it. A null from `make` gives a document without a root.
template <typename Make>
JsonDocument JsonDocument::HoldingNew(Make&& make) const {
  JsonDocument doc;
  doc.root_ = NodeHolder::Adopt(make(JsonNode::HeapFor(root_.get())));
  return doc;
}

JsonDocument JsonDocument::NewObject() const {
  return HoldingNew([](Heap* heap) { return JsonNode::MakeObject(heap); });
}

JsonDocument JsonDocument::NewArray() const {
  return HoldingNew([](Heap* heap) { return JsonNode::MakeArray(heap); });
}

JsonDocument JsonDocument::NewNull() const {
  return HoldingNew([](Heap* heap) { return JsonNode::MakeNull(heap); });
}

JsonDocument JsonDocument::NewBool(bool value) const {
  return HoldingNew([value](Heap* heap) { return JsonNode::MakeBool(heap, value); });
}

JsonDocument JsonDocument::NewString(std::u16string_view text) const {
  return HoldingNew([text](Heap* heap) { return JsonNode::MakeString(heap, text); });
}

// The temporary wide text lives until the whole call returns, and HoldingNew runs its lambda
// before that, so the captured view stays valid.
JsonDocument JsonDocument::NewString(std::string_view text) const { return NewString(WideText(text)); }

JsonDocument JsonDocument::NewReal(double value) const {
  return HoldingNew([value](Heap* heap) { return JsonNode::MakeReal(heap, value); });
}

JsonDocument JsonDocument::NewInt64(std::int64_t value) const {
  return HoldingNew([value](Heap* heap) { return JsonNode::MakeInteger(heap, value); });
}

bool JsonDocument::ParseText(std::u16string_view text, bool decodeEscapes, ParseCode& error, std::int32_t& position) {
  return ParseIntoRoot(root_, text, decodeEscapes, error, position);
}

bool JsonDocument::ParseText(std::u16string_view text, bool decodeEscapes) {
  ParseCode error = ParseCode::kOk;
  std::int32_t position = 0;
  return ParseText(text, decodeEscapes, error, position);
}

bool JsonDocument::ParseText(std::string_view text, bool decodeEscapes, ParseCode& error, std::int32_t& position) {
  return ParseIntoRoot(root_, text, decodeEscapes, error, position);
}

bool JsonDocument::ParseText(std::string_view text, bool decodeEscapes) {
  ParseCode error = ParseCode::kOk;
  std::int32_t position = 0;
  return ParseText(text, decodeEscapes, error, position);
}

void JsonDocument::DetachRoot() {
  JsonNode* root = root_.get();
  // A root that nothing contains has no container reference to give back, so the Release below
  // must not run for it.
  if (!root || !root->parent()) return;
  root->Detach();
  // The container's reference; the holder keeps its own, so the node stays.
  root->Release();
}

}  // namespace jdsales
