#include "json/parse/quick_parser.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/parse/numbers.h"
#include "json/parse/quick_tree_builder.h"
#include "json/parse/unescape.h"
#include "json/tree/json_node.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jdsales {

namespace {

constexpr bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
constexpr bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
constexpr bool IsHexDigit(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
constexpr bool IsNumberChar(char16_t c) {
  return IsDigit(c) || c == u'-' || c == u'+' || c == u'.' || c == u'e' || c == u'E';
}

// A stack of plain values with room for the usual depth and width inline;
// deeper or wider texts move it to malloc'd memory.
template <typename T, std::size_t kInline>
class SmallStack {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SmallStack() = default;
  SmallStack(const SmallStack&) = delete;
  SmallStack& operator=(const SmallStack&) = delete;
  ~SmallStack() {
    if (data_ != inline_) std::free(data_);
  }

  bool Push(const T& item) {
    if (size_ == capacity_ && !Grow()) return false;
    data_[size_++] = item;
    return true;
  }
  T& Top() { return data_[size_ - 1]; }
  void Pop() { --size_; }
  void Resize(std::size_t size) { size_ = size; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  bool Grow() {
    const std::size_t capacity = capacity_ * 2;
    T* data = static_cast<T*>(std::malloc(capacity * sizeof(T)));
    if (!data) return false;
    std::memcpy(data, data_, size_ * sizeof(T));
    if (data_ != inline_) std::free(data_);
    data_ = data;
    capacity_ = capacity;
    return true;
  }

  T inline_[kInline];
  T* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInline;
};

// The first unit from `q` on that ends a run inside quotes: a double quote,
// a backslash, or (in names) a single quote; `end` when there is none.
template <bool kName>
const char16_t* FindStop(const char16_t* q, const char16_t* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi16('"');
  const __m128i backslash = _mm_set1_epi16('\\');
  const __m128i apostrophe = _mm_set1_epi16('\'');
  while (end - q >= 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i stops = _mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash));
    if constexpr (kName) stops = _mm_or_si128(stops, _mm_cmpeq_epi16(units, apostrophe));
    if (const int mask = _mm_movemask_epi8(stops); mask != 0) return q + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    q += 8;
  }
#endif
  while (q < end && *q != u'"' && *q != u'\\' && !(kName && *q == u'\'')) ++q;
  return q;
}

class QuickParser {
 public:
  QuickParser(JsonNode* root, const char16_t* text, std::int32_t length, bool decodeEscapes)
      : root_(root), builder_(root), p_(text), end_(text + length), decodeEscapes_(decodeEscapes) {}

  bool Run();

 private:
  struct Frame {
    JsonNode* node;
    std::size_t firstChild;  // where its members or elements start in children_
    bool object;
    bool empty;
  };

  bool Parse();
  void SkipSpace() {
    while (p_ < end_ && IsSpace(*p_)) {
      ++p_;
#if defined(__SSE2__)
      // Indentation: after a line break, spaces come in runs; eight at a time.
      while (end_ - p_ >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
        const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, _mm_set1_epi16(' '))));
        if (spaces != 0xFFFFu) {
          p_ += __builtin_ctz(~spaces) / 2;
          break;
        }
        p_ += 8;
      }
#endif
    }
  }
  // From an opening quote at p_: moves p_ past the closing quote and gives
  // the position of that quote; nullptr when the string has a quote of the
  // other kind inside (for names), an escape the lenient parser scans
  // differently, or no end.
  const char16_t* ScanQuoted(bool name, bool& hasBackslash);
  // A member name from its opening quote at p_, as ScanQuoted reads it.
  const char16_t* ScanName(bool& hasBackslash);
  JsonNode* ParseScalar(JsonNode* parent, std::u16string_view key);
  bool AddChild(Frame& frame, JsonNode* node);
  bool Close();
  // After giving up: every node made so far goes into its container's
  // member order or elements, so that emptying the root frees them all.
  void FinishOpenContainers();
  void ReleaseChildren(std::size_t first);

  JsonNode* root_;
  QuickTreeBuilder builder_;
  const char16_t* p_;
  const char16_t* const end_;
  const bool decodeEscapes_;
  SmallStack<Frame, 64> frames_;
  SmallStack<JsonNode*, 512> children_;
  std::u16string keyScratch_;
  std::u16string scratch_;
};

bool QuickParser::Run() {
  root_->Empty();
  SkipSpace();
  if (p_ == end_ || (*p_ != u'{' && *p_ != u'[')) return false;
  const bool object = *p_ == u'{';
  if (!(object ? root_->MakeObjectInPlace() : root_->MakeArrayInPlace())) return false;
  // Nothing else out of the heap: the tree about to be made is all it holds.
  ArenaHeap* arena = builder_.arena();
  const bool alone = arena && !root_->parent() && arena->blocksOut() == QuickTreeBuilder::OwnBlocks(root_);
  ++p_;
  const QuickTreeBuilder::RootShape shape = QuickTreeBuilder::ShapeOf(root_);
  if (!frames_.Push(Frame{root_, 0, object, true}) || !Parse()) {
    FinishOpenContainers();
    // The lenient parser starts over from the root as it was.
    root_->Empty();
    QuickTreeBuilder::RestoreShape(root_, shape);
    return false;
  }
  if (alone) arena->MarkSoleTree(root_);
  return true;
}

const char16_t* QuickParser::ScanQuoted(bool name, bool& hasBackslash) {
  const char16_t* q = p_ + 1;
  for (;;) {
    q = name ? FindStop<true>(q, end_) : FindStop<false>(q, end_);
    if (q == end_ || *q == u'\'') return nullptr;
    if (*q == u'"') break;
    // The lenient scanner skips \uXXXX as six units and any other escape as
    // two; only escapes where that lands inside the string are taken here.
    if (end_ - q < 2) return nullptr;
    if (q[1] == u'u') {
      if (end_ - q < 6 || !IsHexDigit(q[2]) || !IsHexDigit(q[3]) || !IsHexDigit(q[4]) || !IsHexDigit(q[5]))
        return nullptr;
      q += 6;
    } else {
      q += 2;
    }
    hasBackslash = true;
  }
  p_ = q + 1;
  return q;
}

const char16_t* QuickParser::ScanName(bool& hasBackslash) {
  const char16_t* q = FindStop<true>(p_ + 1, end_);
  if (q < end_ && *q == u'"') {
    p_ = q + 1;
    return q;
  }
  return ScanQuoted(true, hasBackslash);
}

bool QuickParser::Parse() {
  for (;;) {
    Frame& frame = frames_.Top();
    SkipSpace();
    if (p_ == end_) return false;
    std::u16string_view key;
    if (frame.object) {
      if (*p_ == u'}' && frame.empty) {
        ++p_;
        if (!Close()) return false;
        if (frames_.empty()) break;
        goto afterValue;
      }
      if (*p_ != u'"') return false;
      const char16_t* start = p_ + 1;
      bool hasBackslash = false;
      const char16_t* close = ScanName(hasBackslash);
      if (!close || close == start) return false;
      key = std::u16string_view(start, static_cast<std::size_t>(close - start));
      if (hasBackslash) {
        keyScratch_.assign(key);
        key = std::u16string_view(keyScratch_.data(),
                                  UnescapeText(keyScratch_.data(), keyScratch_.size(), decodeEscapes_));
      }
      SkipSpace();
      if (p_ == end_ || *p_ != u':') return false;
      ++p_;
      SkipSpace();
      if (p_ == end_) return false;
    } else if (*p_ == u']' && frame.empty) {
      ++p_;
      if (!Close()) return false;
      if (frames_.empty()) break;
      goto afterValue;
    }

    if (*p_ == u'{' || *p_ == u'[') {
      const bool object = *p_ == u'{';
      JsonNode* node = object ? builder_.NewObject(frame.node, key) : builder_.NewArray(frame.node, key);
      if (!node || !AddChild(frame, node)) return false;
      if (!frames_.Push(Frame{node, children_.size(), object, true})) return false;
      ++p_;
      continue;
    }
    {
      JsonNode* node = ParseScalar(frame.node, key);
      if (!node || !AddChild(frame, node)) return false;
    }

  afterValue:
    for (;;) {
      SkipSpace();
      if (p_ == end_) return false;
      Frame& top = frames_.Top();
      if (*p_ == u',') {
        ++p_;
        break;
      }
      if (*p_ != (top.object ? u'}' : u']')) return false;
      ++p_;
      if (!Close()) return false;
      if (frames_.empty()) {
        SkipSpace();
        return p_ == end_;
      }
    }
  }
  SkipSpace();
  return p_ == end_;
}

JsonNode* QuickParser::ParseScalar(JsonNode* parent, std::u16string_view key) {
  const char16_t c = *p_;
  if (c == u'"') {
    const char16_t* start = p_;
    bool hasBackslash = false;
    const char16_t* close = ScanQuoted(false, hasBackslash);
    if (!close) return nullptr;
    std::u16string_view chars(start + 1, static_cast<std::size_t>(close - start - 1));
    if (hasBackslash) {
      // Unescaped with its quotes, as the lenient parser does it: where an
      // escape stands relative to the start decides what \n becomes.
      scratch_.assign(start, static_cast<std::size_t>(close - start + 1));
      const std::size_t length = UnescapeText(scratch_.data(), scratch_.size(), decodeEscapes_);
      chars = length >= 2 ? std::u16string_view(scratch_.data() + 1, length - 2) : std::u16string_view();
    }
    return builder_.NewString(parent, key, chars);
  }
  const std::size_t left = static_cast<std::size_t>(end_ - p_);
  if (c == u't') {
    if (left < 4 || p_[1] != u'r' || p_[2] != u'u' || p_[3] != u'e') return nullptr;
    p_ += 4;
    return builder_.NewBool(parent, key, true);
  }
  if (c == u'f') {
    if (left < 5 || p_[1] != u'a' || p_[2] != u'l' || p_[3] != u's' || p_[4] != u'e') return nullptr;
    p_ += 5;
    return builder_.NewBool(parent, key, false);
  }
  if (c == u'n') {
    if (left < 4 || p_[1] != u'u' || p_[2] != u'l' || p_[3] != u'l') return nullptr;
    p_ += 4;
    return builder_.NewNull(parent, key);
  }
  if (c != u'-' && !IsDigit(c)) return nullptr;
  const char16_t* start = p_;
  const auto tokenTo = [start](const char16_t* q) {
    return std::u16string_view(start, static_cast<std::size_t>(q - start));
  };
  const auto digitsFrom = [this](const char16_t* q) {
    while (q < end_ && IsDigit(*q)) ++q;
    return q;
  };
  // A number as JSON writes it: -?digits(.digits)?([eE][+-]?digits)?. Its
  // classification is known from the scan: a fraction or an exponent makes
  // a real. Anything else goes the general way below.
  const char16_t* digits = start + (c == u'-' ? 1 : 0);
  const char16_t* q = digitsFrom(digits);
  bool real = false;
  bool plain = q > digits;
  if (plain && q < end_ && *q == u'.') {
    const char16_t* fraction = q + 1;
    q = digitsFrom(fraction);
    plain = q > fraction;
    real = true;
  }
  if (plain && q < end_ && (*q == u'e' || *q == u'E')) {
    const char16_t* exponent = q + 1;
    if (exponent < end_ && (*exponent == u'+' || *exponent == u'-')) ++exponent;
    q = digitsFrom(exponent);
    plain = q > exponent;
    real = true;
  }
  if (plain && (q == end_ || !IsNumberChar(*q))) {
    p_ = q;
    if (real) return builder_.NewReal(parent, key, tokenTo(q));
    // Up to 18 digits cannot overflow; longer ones saturate as the reader does.
    if (q - digits > 18) return builder_.NewInteger(parent, key, WideToInt64(tokenTo(q)), tokenTo(q));
    std::int64_t value = 0;
    for (const char16_t* d = digits; d < q; ++d) value = value * 10 + (*d - u'0');
    return builder_.NewInteger(parent, key, c == u'-' ? -value : value, tokenTo(q));
  }
  while (q < end_ && IsNumberChar(*q)) ++q;
  p_ = q;
  const std::u16string_view token(start, static_cast<std::size_t>(q - start));
  switch (ClassifyNumber(token)) {
    case NumberKind::kInteger:
      return builder_.NewInteger(parent, key, WideToInt64(token), token);
    case NumberKind::kReal:
      return builder_.NewReal(parent, key, token);
    case NumberKind::kNone:
      break;
  }
  return nullptr;
}

bool QuickParser::AddChild(Frame& frame, JsonNode* node) {
  frame.empty = false;
  if (frame.object) {
    bool failed = false;
    std::int32_t replacedAt = -1;
    const auto count = static_cast<std::int32_t>(children_.size() - frame.firstChild);
    if (JsonNode* replaced =
            builder_.LinkMember(frame.node, node, children_.data() + frame.firstChild, count, &replacedAt, &failed)) {
      // A later member of the same name takes the earlier one's place.
      if (replacedAt >= 0) children_[frame.firstChild + static_cast<std::size_t>(replacedAt)] = node;
      replaced->Release();
      return true;
    }
    if (failed) {
      builder_.Discard(node, false);
      return false;
    }
  }
  if (!children_.Push(node)) {
    builder_.Discard(node, true);
    return false;
  }
  return true;
}

bool QuickParser::Close() {
  const Frame frame = frames_.Top();
  frames_.Pop();
  const auto count = static_cast<std::int32_t>(children_.size() - frame.firstChild);
  if (!builder_.FinishContainer(frame.node, children_.data() + frame.firstChild, count)) {
    ReleaseChildren(frame.firstChild);
    return false;
  }
  children_.Resize(frame.firstChild);
  return true;
}

void QuickParser::ReleaseChildren(std::size_t first) {
  for (std::size_t i = first; i < children_.size(); ++i) {
    builder_.Discard(children_[i], true);
  }
  children_.Resize(first);
}

void QuickParser::FinishOpenContainers() {
  while (!frames_.empty()) {
    if (!Close()) continue;  // its children were released instead
  }
}

}  // namespace

bool ParseQuick(JsonNode* root, const char16_t* text, std::int32_t length, bool decodeEscapes) {
  QuickParser parser(root, text, length, decodeEscapes);
  return parser.Run();
}

}  // namespace jdsales
