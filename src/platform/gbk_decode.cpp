#include "platform/gbk_decode.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace jdsales {

namespace {

constexpr char16_t kReplacement = u'?';

// What each byte and each lead/trail pair decodes to. 0 marks "not a
// character": no GBK character decodes to U+0000 other than the zero byte.
struct GbkTable {
  // Bytes 0x80..0xFF alone; kLead marks a byte that starts a pair.
  static constexpr char16_t kLead = 0xFFFF;
  char16_t high[128];
  // Pairs: (lead - 0x80) * 256 + trail.
  char16_t pairs[128 * 256];
};

// One character through iconv: its single UTF-16 unit, or 0 when the bytes
// are not exactly one character; `incomplete` tells a lone lead byte.
char16_t DecodeOne(iconv_t cd, const unsigned char* bytes, std::size_t count, bool* incomplete) {
  char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
  std::size_t srcLeft = count;
  char16_t units[4];
  char* dst = reinterpret_cast<char*>(units);
  std::size_t dstLeft = sizeof units;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  if (incomplete) *incomplete = r == static_cast<std::size_t>(-1) && errno == EINVAL;
  if (r == static_cast<std::size_t>(-1) || srcLeft != 0) return 0;
  if (sizeof units - dstLeft != sizeof(char16_t)) return 0;
  return units[0];
}

std::unique_ptr<GbkTable> BuildTable() {
  auto table = std::make_unique<GbkTable>();
  std::memset(table.get(), 0, sizeof(GbkTable));
  iconv_t cd = iconv_open("UTF-16LE", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) return table;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    unsigned char bytes[2] = {static_cast<unsigned char>(lead), 0};
    bool incomplete = false;
    const char16_t single = DecodeOne(cd, bytes, 1, &incomplete);
    if (!incomplete) {
      table->high[lead - 0x80] = single;
      continue;
    }
    table->high[lead - 0x80] = GbkTable::kLead;
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      bytes[1] = static_cast<unsigned char>(trail);
      table->pairs[(lead - 0x80) * 256 + trail] = DecodeOne(cd, bytes, 2, nullptr);
    }
  }
  iconv_close(cd);
  return table;
}

const GbkTable& Table() {
  // Filled once, read-only afterwards.
  static const std::unique_ptr<GbkTable> table = BuildTable();
  return *table;
}

}  // namespace

void DecodeGbk(std::string_view gbk, std::u16string& out) {
  out.resize(gbk.size());
  out.resize(DecodeGbk(gbk, out.data()));
}

std::size_t DecodeGbk(std::string_view gbk, char16_t* const out) {
  const GbkTable& table = Table();
  const auto* in = reinterpret_cast<const unsigned char*>(gbk.data());
  const std::size_t n = gbk.size();
  char16_t* dst = out;
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, sixteen and then eight bytes at a time.
#if defined(__SSE2__)
    while (i + 16 <= n) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      if (_mm_movemask_epi8(bytes) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(bytes, zero));
      dst += 16;
      i += 16;
    }
#endif
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, in + i, 8);
      if (word & 0x8080808080808080ull) break;
      for (int k = 0; k < 8; ++k) dst[k] = in[i + k];
      dst += 8;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char b = in[i];
    if (b < 0x80) {
      *dst++ = b;
      ++i;
      continue;
    }
    const char16_t single = table.high[b - 0x80];
    if (single != GbkTable::kLead) {
      *dst++ = single ? single : kReplacement;
      ++i;
      continue;
    }
    if (i + 1 >= n) {  // a lead byte at the end
      *dst++ = kReplacement;
      ++i;
      continue;
    }
    const char16_t pair = table.pairs[(b - 0x80) * 256 + in[i + 1]];
    if (pair) {
      *dst++ = pair;
      i += 2;
    } else {
      *dst++ = kReplacement;
      ++i;
    }
  }
  return static_cast<std::size_t>(dst - out);
}

}  // namespace jdsales
