#include "json/write/json_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "json/parse/numbers.h"
#include "json/tree/json_node.h"
#include "json/write/gbk_encode.h"

namespace jdsales {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes into a buffer of Char units: UTF-16, or GBK bytes.
template <typename Char>
class Writer {
 public:
  explicit Writer(const JsonWriteOptions& options) : lineBreaks_(options.lineBreaks), escape_(options.escape) {
    if constexpr (sizeof(Char) == 1) gbk_ = GbkEncodeTable();
    Reallocate(std::max<std::size_t>(options.firstBufferSize, 16));
  }
  ~Writer() { std::free(buffer_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void WriteTree(const JsonNode* root);

  std::basic_string<Char> Take() const { return std::basic_string<Char>(buffer_, size_); }

 private:
  struct Frame {
    const JsonNode* node;
    const NodeList* children;
    std::int32_t next;
    bool object;
  };

  // Room for `units` more; returns where they go.
  Char* Room(std::size_t units) {
    if (size_ + units > capacity_) [[unlikely]]
      Reallocate(std::max(capacity_ * 2, size_ + units));
    return buffer_ + size_;
  }
  // A plain buffer grown by realloc: a large one moves by remapping pages,
  // without the copy and the zero-filling that growing a string costs.
  [[gnu::noinline]] void Reallocate(std::size_t capacity) {
    void* grown = std::realloc(buffer_, capacity * sizeof(Char));
    if (!grown) throw std::bad_alloc();
    buffer_ = static_cast<Char*>(grown);
    capacity_ = capacity;
  }
  void Put(Char c) {
    *Room(1) = c;
    ++size_;
  }
  void PutAscii(std::string_view text) {
    Char* p = Room(text.size());
    for (char c : text) *p++ = static_cast<Char>(c);
    size_ += text.size();
  }
  void PutWide(std::u16string_view text);
  void PutQuoted(std::u16string_view text, bool name);
  [[gnu::always_inline]] inline void PutScalar(const JsonNode* node);
  void PutNumber(const JsonNode* node);
  void Indent(std::size_t depth) {
    Char* p = Room(depth + 1);
    *p++ = '\n';
    std::fill(p, p + depth, static_cast<Char>('\t'));
    size_ += depth + 1;
  }
  // Opens a container; false when it is empty and already closed.
  [[gnu::always_inline]] inline bool Open(const JsonNode* node, std::vector<Frame>& frames);

  Char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  // Objects open around the current point: the indentation of a line.
  std::size_t objectDepth_ = 0;
  const bool lineBreaks_;
  const bool escape_;
  const std::uint16_t* gbk_ = nullptr;  // for GBK output
};

template <>
void Writer<char16_t>::PutWide(std::u16string_view text) {
  char16_t* p = Room(text.size());
  std::copy(text.begin(), text.end(), p);
  size_ += text.size();
}

inline bool IsSurrogatePair(std::u16string_view text, std::size_t i) {
  return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
         text[i + 1] <= 0xDFFF;
}

// The GBK bytes of one unit at `p`, '?' for a unit GBK cannot hold.
inline char* PutGbk(char* p, const std::uint16_t* table, char16_t unit) {
  const std::uint16_t bytes = table[unit];
  if (bytes == 0 && unit != 0) {
    *p++ = '?';
  } else if (bytes < 0x100) {
    *p++ = static_cast<char>(bytes);
  } else {
    *p++ = static_cast<char>(bytes >> 8);
    *p++ = static_cast<char>(bytes & 0xFF);
  }
  return p;
}

template <>
void Writer<char>::PutWide(std::u16string_view text) {
  char* const start = Room(text.size() * 2);
  char* p = start;
  for (std::size_t i = 0; i < text.size(); ++i) {
    p = PutGbk(p, gbk_, text[i]);
    if (IsSurrogatePair(text, i)) ++i;
  }
  size_ += static_cast<std::size_t>(p - start);
}

// Whether any of the four UTF-16 units in `word` needs more than a copy: a
// control character, a quote, a backslash, a "'" in a name, with `escape` a
// unit from 0x7F up, and for GBK output (`ascii`) a unit from 0x80 up.
// The word tricks below read four units as one little-endian word.
static_assert(std::endian::native == std::endian::little, "UTF-16 units are packed as a little-endian word");

inline bool WordNeedsCare(std::uint64_t word, bool name, bool escape, bool ascii) {
  constexpr std::uint64_t kOnes = 0x0001000100010001ull;
  constexpr std::uint64_t kHigh = 0x8000800080008000ull;
  // Some unit below k (k <= 0x8000); exact as a whole, as a borrow only
  // spreads from a unit that is below k itself.
  const auto anyBelow = [](std::uint64_t x, std::uint64_t k) { return (x - kOnes * k) & ~x & kHigh; };
  const auto anyEqual = [&anyBelow](std::uint64_t x, std::uint64_t v) { return anyBelow(x ^ (kOnes * v), 1); };
  // Some unit from k up (k <= 0x8000).
  const auto anyFrom = [](std::uint64_t x, std::uint64_t k) { return ((x + kOnes * (0x8000 - k)) | x) & kHigh; };
  std::uint64_t care = anyBelow(word, 0x20) | anyEqual(word, '"') | anyEqual(word, '\\');
  if (name) care |= anyEqual(word, '\'');
  if (escape) care |= anyFrom(word, 0x7F);
  if (ascii) care |= anyFrom(word, 0x80);
  return care != 0;
}

template <typename Char>
void Writer<Char>::PutQuoted(std::u16string_view text, bool name) {
  // At most six units ("\uXXXX") for each, and the quotes.
  Char* const start = Room(text.size() * 6 + 2);
  Char* p = start;
  *p++ = '"';
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of characters that are copied as they are, four at a time.
    while (i + 4 <= n) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (WordNeedsCare(word, name, escape_, sizeof(Char) == 1)) break;
      if constexpr (sizeof(Char) == 2) {
        std::memcpy(p, &word, sizeof word);
      } else {
        // Four ASCII units to four bytes: the low byte of each lane, packed.
        std::uint64_t packed = (word | (word >> 8)) & 0x0000FFFF0000FFFFull;
        packed = (packed | (packed >> 16)) & 0xFFFFFFFFull;
        const auto bytes = static_cast<std::uint32_t>(packed);
        std::memcpy(p, &bytes, sizeof bytes);
      }
      p += 4;
      i += 4;
    }
    if (i >= n) break;
    const char16_t c = text[i];
    if (c >= 0x20 && c != u'"' && c != u'\\' && (c < 0x7F || !escape_) && !(name && c == u'\'')) {
      if constexpr (sizeof(Char) == 1) {
        if (c >= 0x80) {
          // A character beyond the BMP has no GBK form: one '?' for its pair.
          p = PutGbk(p, gbk_, c);
          i += IsSurrogatePair(text, i) ? 2 : 1;
          continue;
        }
      }
      *p++ = static_cast<Char>(c);
      ++i;
      continue;
    }
    const char16_t before = i > 0 ? text[i - 1] : 0;
    ++i;
    if (c == u'"' || c == u'\\') {
      *p++ = '\\';
      *p++ = static_cast<Char>(c);
      continue;
    }
    if (c < 0x20 && c != 0 && !escape_) {
      *p++ = static_cast<Char>(c);
      continue;
    }
    char shortForm = 0;
    switch (c) {
      case 8:
        shortForm = 'b';
        break;
      case 9:
        shortForm = 't';
        break;
      case 12:
        shortForm = 'f';
        break;
      case 13:
        shortForm = 'r';
        break;
      // The parser reads \n as CR LF unless a CR comes just before it.
      case 10:
        shortForm = before == 13 ? 'n' : 0;
        break;
      default:
        break;
    }
    *p++ = '\\';
    if (shortForm) {
      *p++ = shortForm;
      continue;
    }
    *p++ = 'u';
    *p++ = kHexDigits[(c >> 12) & 15];
    *p++ = kHexDigits[(c >> 8) & 15];
    *p++ = kHexDigits[(c >> 4) & 15];
    *p++ = kHexDigits[c & 15];
  }
  *p++ = '"';
  size_ += static_cast<std::size_t>(p - start);
}

// Whether a clean number text reads back as a real: it has a point, an
// exponent or a sign after its first character. Reals parsed from text
// always do; one set from a whole value ("5") does not.
inline bool ReadsAsReal(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' || c == 'e' || c == 'E' || (i > 0 && (c == '+' || c == '-'))) return true;
  }
  return false;
}

// A number's text form as a token the parser reads back whole, as the same
// type and value. White space after the token is dropped (the readers stop
// there anyway). A text with a character of 32 or less before or inside the
// token is not written: such a character ends the readers early, or makes a
// sign after it a later sign, so the token without it could read as another
// value or type. The value's own text is written then.
template <typename Char>
void Writer<Char>::PutNumber(const JsonNode* node) {
  if (node->textFormIsNarrow()) {
    std::string_view text = node->narrowTextForm();
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
    // As a rule the text is a clean token: copied and checked in one pass.
    Char* p = Room(text.size());
    bool clean = !text.empty();
    for (std::size_t i = 0; i < text.size(); ++i) {
      clean &= static_cast<unsigned char>(text[i]) > 32;
      p[i] = static_cast<Char>(text[i]);
    }
    if (clean) {
      size_ += text.size();
      if (node->type() == JsonType::kReal && !ReadsAsReal(text)) PutAscii(".0");
      return;
    }
  }
  // Number texts are ASCII; a wide one (or a spaced one) is written from the value.
  if (node->type() == JsonType::kReal && !std::isfinite(node->realValue())) {
    // An exponent beyond any double reads back as the same infinity.
    if (std::isnan(node->realValue())) {
      PutAscii("null");
    } else {
      PutAscii(node->realValue() > 0 ? "1e999" : "-1e999");
    }
    return;
  }
  char buffer[64];
  const auto end = node->type() == JsonType::kReal
                       ? std::to_chars(buffer, buffer + sizeof buffer, node->realValue()).ptr
                       : std::to_chars(buffer, buffer + sizeof buffer, node->integerValue()).ptr;
  std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
  PutAscii(digits);
  if (node->type() == JsonType::kReal && !ReadsAsReal(digits)) PutAscii(".0");
}

template <typename Char>
void Writer<Char>::PutScalar(const JsonNode* node) {
  switch (node->type()) {
    case JsonType::kString:
      PutQuoted(node->stringValue(), false);
      return;
    case JsonType::kBool:
      PutAscii(node->boolValue() ? "true" : "false");
      return;
    case JsonType::kReal:
      if (!std::isfinite(node->realValue()) && ClassifyNumber(node->TextForm()) == NumberKind::kNone) {
        PutAscii("null");
        return;
      }
      PutNumber(node);
      return;
    case JsonType::kInteger:
      PutNumber(node);
      return;
    case JsonType::kRaw:
      if (node->textFormIsNarrow()) {
        PutAscii(node->narrowTextForm());
      } else {
        PutWide(node->wideTextForm());
      }
      return;
    default:
      PutAscii("null");
      return;
  }
}

template <typename Char>
bool Writer<Char>::Open(const JsonNode* node, std::vector<Frame>& frames) {
  const bool object = node->type() == JsonType::kObject;
  const NodeList* children = node->Children();
  if (!children || children->count() == 0) {
    PutAscii(object ? "{}" : "[]");
    return false;
  }
  Put(object ? '{' : '[');
  if (object) ++objectDepth_;
  frames.push_back(Frame{node, children, 0, object});
  return true;
}

template <typename Char>
void Writer<Char>::WriteTree(const JsonNode* root) {
  std::vector<Frame> frames;
  const auto writeValue = [&](const JsonNode* node) {
    const JsonType type = node->type();
    if (type == JsonType::kObject || type == JsonType::kArray) {
      Open(node, frames);
    } else {
      PutScalar(node);
    }
  };
  writeValue(root);
  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.next < top.children->count()) {
      const JsonNode* child = top.children->Get(top.next);
      // The walk is bound by loading nodes: start on the next sibling now.
      if (top.next + 1 < top.children->count()) __builtin_prefetch(top.children->Get(top.next + 1));
      if (top.next++ > 0) Put(',');
      if (top.object) {
        if (lineBreaks_) Indent(objectDepth_);
        PutQuoted(child->key(), true);
        if (lineBreaks_) {
          PutAscii(": ");
        } else {
          Put(':');
        }
      }
      writeValue(child);  // may push: `top` is not used after this
      continue;
    }
    const bool object = top.object;
    frames.pop_back();
    if (object) {
      --objectDepth_;
      if (lineBreaks_) Indent(objectDepth_);
      Put('}');
    } else {
      Put(']');
    }
  }
}

}  // namespace

std::u16string WriteJson(const JsonNode* node, const JsonWriteOptions& options) {
  if (!node) return std::u16string();
  Writer<char16_t> writer(options);
  writer.WriteTree(node);
  return writer.Take();
}

std::string WriteJsonGbk(const JsonNode* node, const JsonWriteOptions& options) {
  if (!node) return std::string();
  Writer<char> writer(options);
  writer.WriteTree(node);
  return writer.Take();
}

}  // namespace jdsales
