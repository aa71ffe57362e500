#include "json/parse/numbers.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jdsales {

namespace {

constexpr bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The fast reader's arithmetic is exact only in IEEE double precision with
// every operation rounded to double (SSE2, not the x87's 80-bit registers).
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round to double");
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53);

__extension__ typedef unsigned __int128 Uint128;

// The powers of ten a double holds exactly: 10^q = 5^q * 2^q and 5^22 is
// the last power of five below 2^53.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 5^q for every q whose product with a 64-bit mantissa can be a finite
// non-zero double, as its leading 128 bits truncated (the top bit set) and
// floor(log2(5^q)), which places those bits.
constexpr int kMinPowerOfFive = -342;
constexpr int kMaxPowerOfFive = 308;

struct PowerOfFive {
  std::uint64_t high;
  std::uint64_t low;
  int log2;
};

struct PowerOfFiveTable {
  PowerOfFive entry[kMaxPowerOfFive - kMinPowerOfFive + 1];
};

// A non-negative integer of up to 1024 bits, enough for 5^308 and for
// 2^1023 / 5^k with 128 bits left at k = 342.
struct WideNatural {
  static constexpr int kWords = 16;
  std::uint64_t word[kWords] = {};  // least significant first

  constexpr int BitLength() const {
    for (int i = kWords - 1; i >= 0; --i)
      if (word[i]) return i * 64 + std::bit_width(word[i]);
    return 0;
  }
  constexpr void MultiplyBy(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (std::uint64_t& w : word) {
      const Uint128 product = static_cast<Uint128>(w) * factor + carry;
      w = static_cast<std::uint64_t>(product);
      carry = static_cast<std::uint64_t>(product >> 64);
    }
  }
  constexpr void DivideBy(std::uint64_t divisor) {
    std::uint64_t remainder = 0;
    for (int i = kWords - 1; i >= 0; --i) {
      const Uint128 current = (static_cast<Uint128>(remainder) << 64) | word[i];
      word[i] = static_cast<std::uint64_t>(current / divisor);
      remainder = static_cast<std::uint64_t>(current % divisor);
    }
  }
  // The 64 bits starting at bit `offset` (which may be negative: zeros fill).
  constexpr std::uint64_t BitsAt(int offset) const {
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
      const int bit = offset + i;
      if (bit >= 0 && bit < kWords * 64 && (word[bit / 64] >> (bit % 64) & 1)) bits |= std::uint64_t{1} << i;
    }
    return bits;
  }
  // The leading 128 bits, truncated, the top one set.
  constexpr PowerOfFive Leading(int log2) const {
    const int bottom = BitLength() - 128;
    return {BitsAt(bottom + 64), BitsAt(bottom), log2};
  }
};

constexpr PowerOfFiveTable MakePowerOfFiveTable() {
  PowerOfFiveTable table{};
  WideNatural power;  // 5^q, exact
  power.word[0] = 1;
  for (int q = 0; q <= kMaxPowerOfFive; ++q) {
    table.entry[q - kMinPowerOfFive] = power.Leading(power.BitLength() - 1);
    power.MultiplyBy(5);
  }
  // floor(2^1023 / 5^k) by repeated division, as floor(floor(x) / 5) is
  // floor(x / 5); its leading bits are those of 5^-k.
  constexpr int kScale = 1023;
  WideNatural reciprocal;
  reciprocal.word[kScale / 64] = std::uint64_t{1} << (kScale % 64);
  for (int k = 1; k <= -kMinPowerOfFive; ++k) {
    reciprocal.DivideBy(5);
    table.entry[-k - kMinPowerOfFive] = reciprocal.Leading(reciprocal.BitLength() - 1 - kScale);
  }
  return table;
}

constexpr PowerOfFiveTable kPowersOfFive = MakePowerOfFiveTable();

static_assert(kPowersOfFive.entry[-kMinPowerOfFive].high == std::uint64_t{1} << 63);  // 5^0
static_assert(kPowersOfFive.entry[1 - kMinPowerOfFive].high == std::uint64_t{5} << 61);
static_assert(kPowersOfFive.entry[-1 - kMinPowerOfFive].high == 0xCCCCCCCCCCCCCCCCu);  // 0.2 = 0.0011..b
static_assert(kPowersOfFive.entry[-1 - kMinPowerOfFive].log2 == -3);

// What the quick readers return when they leave a number to from_chars: no
// number reads as NaN.
constexpr double kUndecided = std::numeric_limits<double>::quiet_NaN();

// The double of the 53 bits under the top bit of the 54 or 55 that lead
// `upper`, rounded by the one under them (never a tie here) and scaled by
// 2^(scale - 1075); kUndecided when subnormal or infinite.
inline double RoundedDouble(std::uint64_t upper, std::int64_t scale) {
  const int topBit = static_cast<int>(upper >> 63);
  std::uint64_t mantissa = upper >> (9 + topBit);
  std::int64_t biasedExponent = scale + topBit;
  if (biasedExponent <= 0) return kUndecided;
  mantissa = (mantissa + 1) >> 1;
  if (mantissa == std::uint64_t{1} << 53) {
    mantissa >>= 1;
    ++biasedExponent;
  }
  if (biasedExponent >= 2047) return kUndecided;
  return std::bit_cast<double>(static_cast<std::uint64_t>(biasedExponent) << 52 |
                               (mantissa & ((std::uint64_t{1} << 52) - 1)));
}

// The bits under the round bit of `upper` (whose top bit is bit 63 or 62).
constexpr std::uint64_t BitsUnderRound(std::uint64_t upper) {
  return upper & ((std::uint64_t{1} << (9 + (upper >> 63))) - 1);
}

// MultiplyByPowerOfTen with the whole 128 bits of the power, for the few
// products whose top word alone does not decide; w normalized.
[[gnu::noinline]] double MultiplyByPowerOfTenFully(std::uint64_t w, const PowerOfFive& power, std::int64_t scale) {
  // The top 128 bits of the 192-bit product w * power, truncated: the exact
  // w * 5^q (scaled) lies in [product, product + 2) units of `lower`.
  const Uint128 first = static_cast<Uint128>(w) * power.high;
  std::uint64_t upper = static_cast<std::uint64_t>(first >> 64);
  std::uint64_t lower = static_cast<std::uint64_t>(first);
  const std::uint64_t cross = static_cast<std::uint64_t>((static_cast<Uint128>(w) * power.low) >> 64);
  lower += cross;
  if (lower < cross) ++upper;
  // A carry could still reach `upper`.
  if (lower >= std::numeric_limits<std::uint64_t>::max() - 1) return kUndecided;
  // Exactly halfway needs the round bit set and every bit under it zero; a
  // `lower` of zero may hide such a tie.
  const bool roundBit = upper >> (9 + (upper >> 63)) & 1;
  if (roundBit && lower == 0 && BitsUnderRound(upper) == 0) return kUndecided;
  return RoundedDouble(upper, scale);
}

// w * 10^q correctly rounded, for 0 < w < 2^64, by the Eisel-Lemire method:
// the product of w and 5^q's leading 128 bits places the result within two
// units of its 128th bit, which decides the rounding unless the result may
// lie exactly halfway, may carry into the kept bits, or is subnormal or
// infinite; those are kUndecided.
inline double MultiplyByPowerOfTen(std::uint64_t w, std::int64_t q) {
  if (q < kMinPowerOfFive || q > kMaxPowerOfFive) return kUndecided;
  const PowerOfFive& power = kPowersOfFive.entry[q - kMinPowerOfFive];
  const int leadingZeros = std::countl_zero(w);
  w <<= leadingZeros;
  const std::int64_t scale = q + power.log2 - leadingZeros + 11 + 1075;
  // Without the power's low word (whose share is under 2^64) the product's
  // top word is `upper`, one or two more: when that changes neither the
  // kept bits nor the round bit, and the bits under it are not all zero (no
  // tie), `upper` decides.
  const std::uint64_t upper = static_cast<std::uint64_t>((static_cast<Uint128>(w) * power.high) >> 64);
  const std::uint64_t under = BitsUnderRound(upper);
  const std::uint64_t underMax = (std::uint64_t{1} << (9 + (upper >> 63))) - 1;
  if (under == 0 || under + 3 > underMax) return MultiplyByPowerOfTenFully(w, power, scale);
  return RoundedDouble(upper, scale);
}

// Eight characters at p as the bytes of a little-endian word: UTF-16
// units beyond 255 become 255, which no digit test passes.
inline std::uint64_t LoadEight(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

inline std::uint64_t LoadEight(const char16_t* p) {
#if defined(__SSE2__)
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(units, units)));
#else
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | (p[i] > 0xFF ? 0xFF : p[i]);
  return word;
#endif
}

// 0x80 in each byte that is no decimal digit; exact up to and including the
// first such byte (later ones may see a borrow or carry from it).
constexpr std::uint64_t NonDigitBytes(std::uint64_t word) {
  return ((word + 0x4646464646464646u) | (word - 0x3030303030303030u)) & 0x8080808080808080u;
}

// The value of eight decimal digits, the first in the lowest byte.
constexpr std::uint32_t EightDigitsValue(std::uint64_t word) {
  word = (word & 0x0F0F0F0F0F0F0F0Fu) * 2561 >> 8;
  word = (word & 0x00FF00FF00FF00FFu) * 6553601 >> 16;
  return static_cast<std::uint32_t>((word & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32);
}

static_assert(NonDigitBytes(0x3938373635343332u) == 0 && NonDigitBytes(0x392E373635343332u) == 0x0080000000000000u);
static_assert(std::countr_zero(NonDigitBytes(0x3039FF2F3A303939u)) == 31 &&
              std::countr_zero(NonDigitBytes(0x30303030303030B0u)) == 7);
static_assert(EightDigitsValue(0x3938373635343332u) == 23456789);

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Decimal digits from p on, into `mantissa` (wrapping past 19 digits), eight
// at a time: the last, partial word too when the text from `first` has
// eight characters to load it from, so that the number of digits costs no
// branch per digit.
template <class Char>
inline const Char* ReadDigits(const Char* p, const Char* end, const Char* first, std::uint64_t& mantissa) {
  for (;;) {
    const std::ptrdiff_t left = end - p;
    std::uint64_t word;
    if (left >= 8) {
      word = LoadEight(p);
    } else if (left > 0 && end - first >= 8) {
      word = LoadEight(end - 8) >> (8 * (8 - left));  // the last `left` characters, then zero bytes
    } else {
      for (; p < end && static_cast<unsigned>(*p - '0') <= 9; ++p)
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
      return p;
    }
    const std::uint64_t nonDigits = NonDigitBytes(word);
    if (nonDigits == 0) {
      mantissa = mantissa * 100000000 + EightDigitsValue(word);
      p += 8;
      continue;
    }
    const int count = std::countr_zero(nonDigits) / 8;
    if (count > 0) {
      // The digits moved up, '0's below them as leading zeros.
      const std::uint64_t digits = word << (64 - 8 * count) | 0x3030303030303030u >> (8 * count);
      mantissa = mantissa * kPowersOfTen[count] + EightDigitsValue(digits);
    }
    return p + count;
  }
}

// The usual real, digits, a point among the first eight characters, then
// digits: its first eight digits read as one word with the point squeezed
// out, from two loads that do not wait for the point to be found. Returns
// where the digits after those eight start and sets `mantissa` and
// `integerDigits`; nullptr when the text has another shape.
template <class Char>
inline const Char* ReadEightAroundPoint(const Char* p, const Char* end, std::uint64_t& mantissa, int& integerDigits) {
  if (end - p < 9) return nullptr;
  const std::uint64_t before = LoadEight(p);
  const std::uint64_t after = LoadEight(p + 1);
  const std::uint64_t nonDigits = NonDigitBytes(before);
  if (nonDigits == 0) return nullptr;
  const int point = std::countr_zero(nonDigits) / 8;
  if (p[point] != '.') return nullptr;
  const std::uint64_t beforePoint = (std::uint64_t{1} << (8 * point)) - 1;
  const std::uint64_t word = (before & beforePoint) | (after & ~beforePoint);
  if (NonDigitBytes(word) != 0) return nullptr;
  mantissa = EightDigitsValue(word);
  integerDigits = point;
  return p + 9;
}

// The unsigned decimal number at the start of [p, end) as from_chars reads
// it (digits with at most one point, at least one digit, then an exponent
// only when it has a digit), when its significant digits fit in 19 and the
// result is decided quickly; kUndecided leaves it to from_chars. `first` is
// where the text starts, at or before p.
template <class Char>
double ReadShortDecimal(const Char* p, const Char* end, const Char* first) {
  const Char* const begin = p;
  std::uint64_t mantissa = 0;
  std::int64_t digits;
  std::int64_t exponent;
  int integerDigits;
  if (const Char* rest = ReadEightAroundPoint(p, end, mantissa, integerDigits)) {
    p = ReadDigits(rest, end, first, mantissa);
    digits = p - begin - 1;
    exponent = integerDigits - digits;
  } else {
    p = ReadDigits(p, end, first, mantissa);
    digits = p - begin;
    exponent = 0;
    if (p < end && *p == '.') {
      const Char* const fraction = ++p;
      p = ReadDigits(p, end, first, mantissa);
      digits += p - fraction;
      exponent = -(p - fraction);
    }
  }
  if (digits == 0) return kUndecided;
  if (digits > 19) {
    // Leading zeros add nothing to the mantissa; past 19 other digits it
    // has wrapped.
    for (const Char* z = begin; z < p && (*z == '0' || *z == '.'); ++z) digits -= *z == '0';
    if (digits > 19) return kUndecided;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    const Char* e = p + 1;
    const bool negative = e < end && *e == '-';
    if (e < end && (*e == '-' || *e == '+')) ++e;
    if (e < end && static_cast<unsigned>(*e - '0') <= 9) {
      std::int64_t written = 0;
      for (; e < end && static_cast<unsigned>(*e - '0') <= 9; ++e)
        if (written < 100000000) written = written * 10 + (*e - '0');
      exponent += negative ? -written : written;
    }
  }
  if (mantissa == 0) return 0.0;
  // Both operands exact, so the one IEEE operation rounds correctly.
  if (mantissa <= std::uint64_t{1} << 53 && exponent >= -22 && exponent <= 22) {
    const double m = static_cast<double>(mantissa);
    return exponent < 0 ? m / kExactPowersOfTen[-exponent] : m * kExactPowersOfTen[exponent];
  }
  return MultiplyByPowerOfTen(mantissa, exponent);
}

// The usual token is an optional sign then a digit or a point: from_chars
// then takes the same longest leading number. It must not see a second sign
// (it takes a '-' of its own) nor "inf" or "nan"; those, and a sign or point
// with no digit after it, go the long way, which reads them as 0.
double ReadRealFromChars(std::string_view text) {
  std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (start < text.size() && (IsDigit(static_cast<char16_t>(text[start])) || text[start] == '.')) {
    double value = 0.0;
    const auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (result.ec == std::errc()) return text[0] == '-' ? -value : value;
  }
  return ReadDecimalReal(text);
}

// The common token read without from_chars, by the same rule, or
// kUndecided when it is not one or needs the long way.
template <class Char>
double ReadRealQuickly(std::basic_string_view<Char> text) {
  const std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (start >= text.size() || !(static_cast<unsigned>(text[start] - '0') <= 9 || text[start] == '.')) return kUndecided;
  const double value = ReadShortDecimal(text.data() + start, text.data() + text.size(), text.data());
  return text[0] == '-' ? -value : value;
}

}  // namespace

std::int64_t WideToInt64(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsReaderSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Accumulate as a negative number so that INT64_MIN is reachable.
  std::int64_t value = 0;
  bool overflow = false;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const int digit = text[i] - u'0';
    if (overflow) continue;
    if (value < (kMin + digit) / 10) {
      overflow = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (overflow) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
  if (negative) return value;
  return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

std::int32_t WideToInt32(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::uint32_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10u + static_cast<std::uint32_t>(text[i] - u'0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::uint32_t HexPairValue(char16_t high, char16_t low) {
  const int first = HexDigitValue(high);
  if (first < 0) return 0;
  const int second = HexDigitValue(low);
  return second < 0 ? static_cast<std::uint32_t>(first) : static_cast<std::uint32_t>(first * 16 + second);
}

NumberKind ClassifyNumber(std::u16string_view token) {
  if (token.empty()) return NumberKind::kNone;
  const char16_t first = token[0];
  if (first > 32 && !(first == u'+' || first == u'-' || first == u'.' || IsDigit(first))) return NumberKind::kNone;
  int dots = first == u'.' ? 1 : 0;
  int exponents = 0;
  int laterSigns = 0;
  const char16_t* const end = token.data() + token.size();
  for (const char16_t* p = token.data() + 1; p < end; ++p) {
    const char16_t c = *p;
    // Digits and white space are by far the most common: one range test.
    if (static_cast<char16_t>(c - u'0') <= 9 || c <= 32) continue;
    switch (c) {
      case u'.':
        ++dots;
        break;
      case u'e':
      case u'E':
        ++exponents;
        break;
      case u'+':
      case u'-':
        ++laterSigns;
        break;
      default:
        return NumberKind::kNone;
    }
  }
  if (dots > 1 || exponents > 1 || laterSigns > 1) return NumberKind::kNone;
  return dots || exponents || laterSigns ? NumberKind::kReal : NumberKind::kInteger;
}

double ReadDecimalReal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsReaderSpace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  // Mantissa: digits with at most one decimal point, at least one digit.
  std::size_t digits = 0;
  long long firstSignificant = -1;  // index among integer digits of the first non-zero one
  long long integerDigits = 0;
  bool sawPoint = false;
  long long leadingFractionZeros = 0;
  bool significantSeen = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      if (!sawPoint) ++integerDigits;
      if (c != '0' && !significantSeen) {
        significantSeen = true;
        firstSignificant = sawPoint ? -1 : integerDigits;
      }
      if (sawPoint && !significantSeen) ++leadingFractionZeros;
    } else if (c == '.' && !sawPoint) {
      sawPoint = true;
    } else {
      break;
    }
  }
  if (digits == 0) return 0.0;
  std::size_t end = i;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool exponentNegative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponentNegative = text[j++] == '-';
    const std::size_t exponentDigits = j;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) {
      if (exponent < 100000000) exponent = exponent * 10 + (text[j] - '0');
    }
    if (j > exponentDigits) {
      end = j;
      if (exponentNegative) exponent = -exponent;
    } else {
      exponent = 0;
    }
  }
  double value = 0.0;
  const auto result = std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal magnitude.
    long long magnitude = exponent;
    if (firstSignificant > 0) {
      magnitude += integerDigits - firstSignificant + 1;
    } else {
      magnitude -= leadingFractionZeros;
    }
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

double ReadRealToken(std::u16string_view token) {
  const double quick = ReadRealQuickly(token);
  if (!std::isnan(quick)) return quick;
  // A real token holds only characters of the ASCII range, where the code
  // page 936 form of each UTF-16 unit is its low byte; anything else cannot
  // be part of a number and ends it.
  char buffer[128];
  std::string heapBuffer;
  char* narrow = buffer;
  if (token.size() > sizeof buffer) {
    heapBuffer.resize(token.size());
    narrow = heapBuffer.data();
  }
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char16_t c = token[i];
    narrow[i] = c < 0x80 ? static_cast<char>(c) : '?';
  }
  return ReadRealFromChars(std::string_view(narrow, token.size()));
}

double ReadRealNarrow(std::string_view text) {
  const double quick = ReadRealQuickly(text);
  return std::isnan(quick) ? ReadRealFromChars(text) : quick;
}

}  // namespace jdsales
