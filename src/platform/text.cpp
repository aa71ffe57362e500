/*
 * Searches, cuts and converts GBK text held as plain bytes. The search functions move by whole
 * characters through GbkCharLength, so a match cannot begin on the second byte of a pair, and
 * replacing, splitting and cutting rest on that same search. The charset functions all go through
 * ConvertBytes, which drives iconv and puts a question mark where something cannot be converted.
 * The short wrappers at the end only fix the charset pair and repack UTF-16 units as bytes.
 */
#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace jdsales {
namespace {

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool MatchesAt(std::string_view text, std::size_t pos, std::string_view needle, bool ignoreCase) {
  // Needs `pos` to be at most text.size(), since the unsigned subtraction would wrap otherwise.
  if (text.size() - pos < needle.size()) return false;
  if (!ignoreCase) return std::memcmp(text.data() + pos, needle.data(), needle.size()) == 0;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (FoldAscii(static_cast<unsigned char>(text[pos + i])) != FoldAscii(static_cast<unsigned char>(needle[i])))
      return false;
  }
  return true;
}

std::size_t Find(std::string_view text, std::string_view needle, std::size_t from, bool ignoreCase) {
  // An empty needle is never found, which spares the callers a loop of zero-length hits.
  if (needle.empty()) return npos;
  // `from` must lie on a character boundary. In the bytes 81 5C, one GBK character, a search for
  // 5C tests position 0, steps to 2 and finds nothing.
  for (std::size_t pos = from; pos < text.size() && text.size() - pos >= needle.size();
       pos += GbkCharLength(text, pos)) {
    if (MatchesAt(text, pos, needle, ignoreCase)) return pos;
  }
  return npos;
}

Text Replace(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase) {
  Text out;
  if (from.empty()) return Text(text);
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t hit = Find(text, from, 0, ignoreCase); hit != npos; hit = Find(text, from, start, ignoreCase)) {
    out.append(text.substr(start, hit - start));
    out.append(to);
    // The search goes on behind the hit and never looks at inserted text: replacing "aa" by "b" in
    // "aaa" gives "ba".
    start = hit + from.size();
  }
  out.append(text.substr(start));
  return out;
}

bool IsSpaceAt(std::string_view text, std::size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c == ' ') return true;
  // A1 A1 is the full-width space of GBK. Tabs and line ends do not count as space here.
  return c == 0xA1 && pos + 1 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0xA1;
}

// One iconv descriptor for the length of a conversion.
class Converter {
 public:
  // iconv_open takes the target first, the reverse of this constructor's order.
  Converter(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Minimum code-unit size of a charset, so an undecodable unit is skipped whole.
std::size_t UnitSize(const char* charset) {
  std::string_view name(charset);
  if (name.size() >= 6 && (EqualsIgnoreCase(name.substr(0, 6), "UTF-16") || EqualsIgnoreCase(name.substr(0, 3), "UCS")))
    return 2;
  if (name.size() >= 6 && EqualsIgnoreCase(name.substr(0, 6), "UTF-32")) return 4;
  return 1;
}

// Length of the one valid character at the start of `in`, or 0 when the bytes
// there do not decode in `from`.
std::size_t ValidCharLength(const char* from, std::string_view in) {
  // UTF-32LE is named with its byte order, so iconv writes no byte order mark and one character is
  // exactly 4 bytes.
  Converter probe(from, "UTF-32LE");
  if (!probe.ok()) return 0;
  // Tries ever longer prefixes. For the UTF-8 bytes E2 82 AC, lengths 1 and 2 are incomplete and
  // length 3 fills the 4 bytes, so the result is 3.
  for (std::size_t len = 1; len <= in.size() && len <= 8; ++len) {
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = len;
    char buf[8];
    char* dst = buf;
    std::size_t dstLeft = 4;  // room for exactly one character
    // Returns the descriptor to its initial state, so a failed shorter attempt cannot affect this
    // one.
    iconv(probe.get(), nullptr, nullptr, nullptr, nullptr);
    const std::size_t r = iconv(probe.get(), &src, &srcLeft, &dst, &dstLeft);
    if (r != static_cast<std::size_t>(-1) && srcLeft == 0 && dstLeft == 0) return len;
    if (r == static_cast<std::size_t>(-1) && errno == EILSEQ) return 0;
  }
  return 0;
}

}  // namespace

std::size_t GbkCharLength(std::string_view text, std::size_t pos) {
  // A lead byte at the very end counts as 1, so stepping by this length never passes the end of
  // the text. `pos` must be below text.size().
  return (IsGbkLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()) ? 2 : 1;
}

Text TextFromBytes(std::string_view bytes) {
  // Text ends at the first zero byte; whatever follows it is dropped.
  const std::size_t zero = bytes.find('\0');
  return Text(zero == npos ? bytes : bytes.substr(0, zero));
}

std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from) {
  return Find(text, needle, from, false);
}

std::size_t FindTextIgnoreCase(std::string_view text, std::string_view needle, std::size_t from) {
  return Find(text, needle, from, true);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && MatchesAt(a, 0, b, true);
}

Text ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  return Replace(text, from, to, false);
}

Text ReplaceAllIgnoreCase(std::string_view text, std::string_view from, std::string_view to) {
  return Replace(text, from, to, true);
}

TextList SplitText(std::string_view text, std::string_view separator) {
  TextList pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t start = 0;
  for (std::size_t hit = FindText(text, separator); hit != npos; hit = FindText(text, separator, start)) {
    pieces.emplace_back(text.substr(start, hit - start));
    start = hit + separator.size();
  }
  // Empty pieces are kept except one after a final separator: "a,,b," gives "a", "" and "b".
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return pieces;
}

Text Trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && IsSpaceAt(text, begin)) begin += GbkCharLength(text, begin);
  // Walk forward so that a trailing A1 A1 is only taken when it is a whole
  // character, never the trail byte of one character plus the lead of the next.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size(); pos += GbkCharLength(text, pos)) {
    // `end` stays behind the last character that is not a space; text of spaces alone leaves it at
    // `begin` and gives an empty result.
    if (!IsSpaceAt(text, pos)) end = pos + GbkCharLength(text, pos);
  }
  return Text(text.substr(begin, end - begin));
}

Text TextBefore(std::string_view text, std::string_view marker) {
  const std::size_t hit = FindText(text, marker);
  // A missing marker gives the same empty result as a marker at the very start.
  return hit == npos ? Text() : Text(text.substr(0, hit));
}

// False means only that iconv does not offer the charset pair; input that cannot be converted
// still gives true. `in` must not view `out`, which is cleared before the input is read.
bool ConvertBytes(std::string_view in, const char* fromCharset, const char* toCharset, std::string& out) {
  out.clear();
  Converter cd(fromCharset, toCharset);
  if (!cd.ok()) return false;
  std::string replacement;
  {
    // The question mark is encoded in the target charset, 3F 00 in UTF-16LE for instance. If that
    // fails the replacement stays empty and bad input is simply dropped.
    Converter q("ASCII", toCharset);
    char src[] = "?";
    char* s = src;
    std::size_t sl = 1;
    char buf[8];
    char* d = buf;
    std::size_t dl = sizeof buf;
    if (q.ok() && iconv(q.get(), &s, &sl, &d, &dl) != static_cast<std::size_t>(-1)) replacement.assign(buf, d - buf);
  }
  const std::size_t unit = UnitSize(fromCharset);

  // The extra 16 bytes keep the size above zero, so the doubling below can always make room.
  out.resize(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  std::size_t used = 0;
  while (srcLeft > 0) {
    // Taken anew on each pass, because a resize may have moved the buffer.
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    const std::size_t r = iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ: undecodable input or a character the target lacks; EINVAL: an
    // incomplete sequence at the end. Either way: one '?' and go on.
    std::size_t skip = errno == EINVAL ? srcLeft : ValidCharLength(fromCharset, std::string_view(src, srcLeft));
    // Zero means the bytes are no valid character, so one code unit is skipped: FF before "A" in
    // UTF-8 gives "?A". A valid character the target lacks is skipped whole, for a single question
    // mark. The skip is at least 1, so the loop always advances.
    if (skip == 0) skip = unit < srcLeft ? unit : srcLeft;
    if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
    // Overwrites bytes of the spare room; the size of `out` does not change here.
    out.replace(used, replacement.size(), replacement);
    used += replacement.size();
    src += skip;
    srcLeft -= skip;
  }
  // Flush any shift state (none for the charsets used here, but cheap).
  {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);
    used = out.size() - dstLeft;
  }
  out.resize(used);
  return true;
}

namespace {
constexpr const char* kGbk = "CP936";
constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kUtf16 = "UTF-16LE";

std::u16string ToU16(const std::string& bytes) {
  std::u16string s(bytes.size() / 2, u'\0');
  // Copying avoids reading chars through a misaligned pointer. The units keep their UTF-16LE byte
  // order, which matches char16_t on a little-endian machine.
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}
std::string_view AsBytes(std::u16string_view s) {
  // A view, not a copy: it is valid only as long as the characters behind `s`.
  return std::string_view(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}
std::string Convert(std::string_view in, const char* from, const char* to) {
  std::string out;
  // The result is ignored because a failed conversion leaves `out` empty, and that is what the
  // caller gets.
  ConvertBytes(in, from, to, out);
  return out;
}
}  // namespace

// Characters CP936 lacks become question marks, so a trip to GBK and back can lose text.
Text Utf8ToGbk(std::string_view utf8) { return Convert(utf8, kUtf8, kGbk); }
std::string GbkToUtf8(std::string_view gbk) { return Convert(gbk, kGbk, kUtf8); }
std::u16string GbkToUtf16(std::string_view gbk) { return ToU16(Convert(gbk, kGbk, kUtf16)); }
Text Utf16ToGbk(std::u16string_view utf16) { return Convert(AsBytes(utf16), kUtf16, kGbk); }
std::u16string Utf8ToUtf16(std::string_view utf8) { return ToU16(Convert(utf8, kUtf8, kUtf16)); }
std::string Utf16ToUtf8(std::u16string_view utf16) { return Convert(AsBytes(utf16), kUtf16, kUtf8); }

}  // namespace jdsales
