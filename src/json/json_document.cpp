#include "json/json_document.h"

#include <string>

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

ParseOutcome ParseGbk(JsonNode* root, std::string_view text, bool decodeEscapes) {
  const std::u16string wide = WideFromGbk(text);
  // A decoded text can hold no zero unit: the input was cut at its first zero.
  return ParseWide(root, wide.c_str(), static_cast<std::int32_t>(wide.size()), decodeEscapes);
}

}  // namespace

bool JsonDocument::CreateFromText(std::string_view text, bool parse, bool decodeEscapes, std::int32_t& error,
                                  std::int32_t& position) {
  root_ = NodeHolder::Adopt(JsonNode::MakeObject(ProcessHeap()));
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
  if (!root_) root_ = NodeHolder::Adopt(JsonNode::MakeObject(ProcessHeap()));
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
