#include "json/parse/quick_parser.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "json/parse/numbers.h"
#include "json/parse/quick_tree_builder.h"
#include "json/parse/small_stack.h"
#include "json/parse/tape_build.h"
#include "json/parse/unescape.h"
#include "json/tree/json_node.h"
#include "json/tree/tape.h"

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
      : root_(root), p_(text), end_(text + length), decodeEscapes_(decodeEscapes) {}
  QuickParser(const QuickParser&) = delete;
  QuickParser& operator=(const QuickParser&) = delete;
  ~QuickParser() { DestroyTape(tape_); }

  bool Run();

 private:
  struct Frame {
    std::size_t start;  // the index of its start word
    std::size_t count;  // members or elements so far
    bool object;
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
  bool ParseScalar();

  // Writing the tape. Each is false when memory runs out or a field would
  // overflow.
  bool PutWord(std::uint64_t word) {
    if (tape_->wordCount == tape_->wordCapacity && !GrowTapeWords(*tape_, tape_->wordCount + 1)) return false;
    tape_->words[tape_->wordCount++] = word;
    return true;
  }
  bool PutUnits(TapeTag tag, std::u16string_view chars);
  bool PutNumber(TapeTag tag, const char16_t* start, const char16_t* end);
  // Called for every container: kept inline in the parse loop.
  [[gnu::always_inline]] bool Open(bool object);
  [[gnu::always_inline]] bool Close();

  JsonNode* root_;
  Tape* tape_ = nullptr;
  const char16_t* p_;
  const char16_t* const end_;
  const bool decodeEscapes_;
  SmallStack<Frame, 64> frames_;
  std::u16string keyScratch_;
  std::u16string scratch_;
};

inline bool QuickParser::Open(bool object) {
  if (!frames_.Push(Frame{tape_->wordCount, 0, object})) return false;
  // Filled in when the container closes.
  return PutWord(Tape::Word(object ? TapeTag::kObject : TapeTag::kArray));
}

inline bool QuickParser::Close() {
  const Frame frame = frames_.Top();
  frames_.Pop();
  const std::size_t after = tape_->wordCount + 1;
  if (after > Tape::kMaxA || frame.count > Tape::kMaxB) return false;
  tape_->words[frame.start] = Tape::Word(frame.object ? TapeTag::kObject : TapeTag::kArray, after, frame.count);
  return PutWord(Tape::Word(TapeTag::kEnd, frame.start));
}

bool QuickParser::Run() {
  root_->Empty();
  SkipSpace();
  if (p_ == end_ || (*p_ != u'{' && *p_ != u'[')) return false;
  const bool object = *p_ == u'{';
  if (!(object ? root_->MakeObjectInPlace() : root_->MakeArrayInPlace())) return false;
  // Nothing else out of the heap: the tape about to be made, and later the
  // tree made from it, is all it holds.
  ArenaHeap* arena = ArenaHeap::From(root_->heap());
  const bool alone = arena && !root_->parent() && arena->blocksOut() == QuickTreeBuilder::OwnBlocks(root_);
  tape_ = CreateTape(root_->heap());
  if (!tape_) return false;
  // A first guess from the text's length; the buffers grow by doubling.
  const auto length = static_cast<std::size_t>(end_ - p_);
  if (!GrowTapeWords(*tape_, length / 16 + 8) || !GrowTapeUnits(*tape_, length / 8 + 8) ||
      !GrowTapeBytes(*tape_, length / 32 + 40)) {
    return false;
  }
  ++p_;
  if (!Open(object) || !Parse()) return false;
  TrimTape(*tape_);
  tape_->build = BuildTreeFromTape;
  tape_->keepShape = ShapeAsIfBuilt;
  // Lookups may step over four times the tape's words in all before the
  // hash tables of the tree are the cheaper way.
  tape_->scanBudget = static_cast<std::int64_t>(tape_->wordCount) * 4 + 64;
  root_->AttachTape(std::exchange(tape_, nullptr));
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
    SkipSpace();
    if (p_ == end_) return false;
    Frame& frame = frames_.Top();
    if (frame.object) {
      if (*p_ == u'}' && frame.count == 0) {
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
      std::u16string_view key(start, static_cast<std::size_t>(close - start));
      if (hasBackslash) {
        keyScratch_.assign(key);
        key = std::u16string_view(keyScratch_.data(),
                                  UnescapeText(keyScratch_.data(), keyScratch_.size(), decodeEscapes_));
      }
      if (!PutUnits(TapeTag::kName, key)) return false;
      SkipSpace();
      if (p_ == end_ || *p_ != u':') return false;
      ++p_;
      SkipSpace();
      if (p_ == end_) return false;
    } else if (*p_ == u']' && frame.count == 0) {
      ++p_;
      if (!Close()) return false;
      if (frames_.empty()) break;
      goto afterValue;
    }
    ++frame.count;

    if (*p_ == u'{' || *p_ == u'[') {
      const bool object = *p_ == u'{';
      ++p_;
      if (!Open(object)) return false;
      continue;
    }
    if (!ParseScalar()) return false;

  afterValue:
    for (;;) {
      SkipSpace();
      if (p_ == end_) return false;
      if (*p_ == u',') {
        ++p_;
        break;
      }
      if (*p_ != (frames_.Top().object ? u'}' : u']')) return false;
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

bool QuickParser::ParseScalar() {
  const char16_t c = *p_;
  if (c == u'"') {
    const char16_t* start = p_;
    bool hasBackslash = false;
    const char16_t* close = ScanQuoted(false, hasBackslash);
    if (!close) return false;
    std::u16string_view chars(start + 1, static_cast<std::size_t>(close - start - 1));
    if (hasBackslash) {
      // Unescaped with its quotes, as the lenient parser does it: where an
      // escape stands relative to the start decides what \n becomes.
      scratch_.assign(start, static_cast<std::size_t>(close - start + 1));
      const std::size_t length = UnescapeText(scratch_.data(), scratch_.size(), decodeEscapes_);
      chars = length >= 2 ? std::u16string_view(scratch_.data() + 1, length - 2) : std::u16string_view();
    }
    return PutUnits(TapeTag::kString, chars);
  }
  const std::size_t left = static_cast<std::size_t>(end_ - p_);
  if (c == u't') {
    if (left < 4 || p_[1] != u'r' || p_[2] != u'u' || p_[3] != u'e') return false;
    p_ += 4;
    return PutWord(Tape::Word(TapeTag::kTrue));
  }
  if (c == u'f') {
    if (left < 5 || p_[1] != u'a' || p_[2] != u'l' || p_[3] != u's' || p_[4] != u'e') return false;
    p_ += 5;
    return PutWord(Tape::Word(TapeTag::kFalse));
  }
  if (c == u'n') {
    if (left < 4 || p_[1] != u'u' || p_[2] != u'l' || p_[3] != u'l') return false;
    p_ += 4;
    return PutWord(Tape::Word(TapeTag::kNull));
  }
  if (c != u'-' && !IsDigit(c)) return false;
  const char16_t* start = p_;
  const auto digitsFrom = [this](const char16_t* q) {
    while (q < end_ && IsDigit(*q)) ++q;
    return q;
  };
  // A number as JSON writes it: -?digits(.digits)?([eE][+-]?digits)?. Its
  // classification is known from the scan: a fraction or an exponent makes
  // a real. Anything else goes the general way below. Its value is read
  // from the literal when the tree is made or a reader asks for it.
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
    return PutNumber(real ? TapeTag::kReal : TapeTag::kInteger, start, q);
  }
  while (q < end_ && IsNumberChar(*q)) ++q;
  p_ = q;
  switch (ClassifyNumber(std::u16string_view(start, static_cast<std::size_t>(q - start)))) {
    case NumberKind::kInteger:
      return PutNumber(TapeTag::kInteger, start, q);
    case NumberKind::kReal:
      return PutNumber(TapeTag::kReal, start, q);
    case NumberKind::kNone:
      break;
  }
  return false;
}

bool QuickParser::PutUnits(TapeTag tag, std::u16string_view chars) {
  Tape& tape = *tape_;
  const std::size_t at = tape.unitCount;
  if (at > Tape::kMaxA || chars.size() > Tape::kMaxB) return false;
  if (at + chars.size() > tape.unitCapacity && !GrowTapeUnits(tape, at + chars.size())) return false;
  if (!chars.empty()) std::memcpy(tape.units + at, chars.data(), chars.size() * sizeof(char16_t));
  tape.unitCount = at + chars.size();
  return PutWord(Tape::Word(tag, at, chars.size()));
}

bool QuickParser::PutNumber(TapeTag tag, const char16_t* start, const char16_t* end) {
  Tape& tape = *tape_;
  const std::size_t at = tape.byteCount;
  const auto length = static_cast<std::size_t>(end - start);
  if (at > Tape::kMaxA || length > Tape::kMaxB) return false;
  // Room for two 16-byte stores from the literal's start.
  if (at + length + 32 > tape.byteCapacity && !GrowTapeBytes(tape, at + length + 32)) return false;
  char* out = tape.bytes + at;
#if defined(__SSE2__)
  if (length <= 32 && end_ - start >= 32) {
    // Units packed to bytes sixteen at a time; what follows the literal is
    // overwritten by the next one.
    const auto* in = reinterpret_cast<const __m128i*>(start);
    auto* to = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(to, _mm_packus_epi16(_mm_loadu_si128(in), _mm_loadu_si128(in + 1)));
    if (length > 16) _mm_storeu_si128(to + 1, _mm_packus_epi16(_mm_loadu_si128(in + 2), _mm_loadu_si128(in + 3)));
  } else
#endif
  {
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>(start[i]);
  }
  tape.byteCount = at + length;
  return PutWord(Tape::Word(tag, at, length));
}

}  // namespace

bool ParseQuick(JsonNode* root, const char16_t* text, std::int32_t length, bool decodeEscapes) {
  QuickParser parser(root, text, length, decodeEscapes);
  return parser.Run();
}

}  // namespace jdsales
