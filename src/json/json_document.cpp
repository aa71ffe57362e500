#include "json/json_document.h"

#include <memory>
#include <new>
#include <string>

#include "json/arena_heap.h"
#include "json/parser.h"
#include "json/path.h"
#include "platform/gbk_decode.h"

namespace jdsales {

namespace {

// The UTF-16 form of a GBK text: the text ends at its first zero byte, as
// zero-terminated text does.
std::u16string WideFromGbk(std::string_view gbk) {
  const std::size_t zero = gbk.find('\0');
  if (zero != std::string_view::npos) gbk = gbk.substr(0, zero);
  return DecodeGbk(gbk);
}

// A new empty object root on a heap of its own, which the tree's nodes share
// and which goes away with the last of them.
NodeHolder MakeRoot() {
  ArenaHeap* heap = ArenaHeap::Create();
  if (!heap) return NodeHolder();
  JsonNode* root = JsonNode::MakeObject(heap);
  heap->ReleaseHold();
  return NodeHolder::Adopt(root);
}

ParseOutcome ParseGbk(JsonNode* root, std::string_view text, bool decodeEscapes) {
  const std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  // Left uninitialised: the decoder writes every unit that is read.
  const std::unique_ptr<char16_t[]> wide(new (std::nothrow) char16_t[text.size() + 1]);
  if (!wide) return ParseOutcome{kParseNoText, 0};  // a failed conversion gives the empty text
  const std::size_t length = DecodeGbk(text, wide.get());
  wide[length] = u'\0';
  // A decoded text holds no zero unit: the input was cut at its first zero.
  return ParseWide(root, wide.get(), static_cast<std::int32_t>(length), decodeEscapes);
}

}  // namespace

bool JsonDocument::CreateFromText(std::string_view text, bool parse, bool decodeEscapes, std::int32_t& error,
                                  std::int32_t& position) {
  root_ = MakeRoot();
  if (!root_) {
    error = kParseNoMemory;
    position = 0;
    return false;
  }
  if (!parse) return true;
  const ParseOutcome outcome = ParseGbk(root_.get(), text, decodeEscapes);
  error = outcome.code;
  position = outcome.position;
  return outcome.code == kParseOk;
}

bool JsonDocument::CreateFromText(std::string_view text, bool parse, bool decodeEscapes) {
  std::int32_t error = 0;
  std::int32_t position = 0;
  return CreateFromText(text, parse, decodeEscapes, error, position);
}

bool JsonDocument::ParseText(std::string_view text, bool decodeEscapes, std::int32_t& error,
                             std::int32_t& position) {
  if (!root_) root_ = MakeRoot();
  const ParseOutcome outcome = ParseGbk(root_.get(), text, decodeEscapes);
  error = outcome.code;
  position = outcome.position;
  return outcome.code == kParseOk;
}

bool JsonDocument::ParseText(std::string_view text, bool decodeEscapes) {
  std::int32_t error = 0;
  std::int32_t position = 0;
  return ParseText(text, decodeEscapes, error, position);
}

std::int64_t JsonDocument::GetInt64(std::string_view path) const {
  return ReadInt64(ResolvePath(root_.get(), WideFromGbk(path)));
}

}  // namespace jdsales
