/*
 * Decides from a bot's JSON answer whether it refused a message, and extracts the reason.
 * ReadBotReply walks the top-level members with a Scanner, which moves one position forward
 * through the text and steps over nested values. NonZeroCode judges the code members and Cut
 * shortens the reason. A scanning error ends the walk but keeps what was gathered, so a refusal
 * read before broken text still counts.
 */
#include "watch/bot_reply.h"

#include <cstdint>
#include <cstdlib>

namespace jdsales::watch {
namespace {

// Enough of a bot's message to say what went wrong.
constexpr std::size_t kMaxReasonBytes = 300;

// The code point's bits are split into groups of six behind a lead byte: 0x4E2D becomes E4 B8 AD.
// Surrogates must be replaced before the call, since UTF-8 has no form for them.
void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads the top level of one JSON object; nested values are stepped over
// without recursion, so no reply can nest deep enough to hurt.
class Scanner {
 public:
  // The text is viewed, not copied, so it must outlive the scanner.
  explicit Scanner(std::string_view text) : s_(text) {}

  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
  }
  // Leading white space is consumed even when `c` does not follow.
  bool Take(char c) {
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Peek(char c) {
    SkipSpace();
    return pos_ < s_.size() && s_[pos_] == c;
  }

  // A string at the position, unescaped into `out` (may be null).
  bool String(std::string* out) {
    // After a false return the position may be in the middle of the string and `out` may hold part
    // of it, so the caller has to stop scanning.
    if (!Take('"')) return false;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        if (out) *out += c;
        continue;
      }
      if (pos_ >= s_.size()) return false;
      const char e = s_[pos_++];
      switch (e) {
        case 'n':
          Add(out, '\n');
          break;
        case 't':
          Add(out, '\t');
          break;
        case 'r':
          Add(out, '\r');
          break;
        case 'b':
          Add(out, '\b');
          break;
        case 'f':
          Add(out, '\f');
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            uint32_t low = 0;
            if (!Hex4(&low)) return false;
            cp = (low >= 0xDC00 && low <= 0xDFFF) ? 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without a partner becomes the replacement character, which keeps the
            // output valid for AppendUtf8.
            cp = 0xFFFD;
          }
          if (out) AppendUtf8(out, cp);
          break;
        }
        // An escaped quote, backslash or slash stands for itself, and so does an unknown escape.
        default:
          Add(out, e);
          break;
      }
    }
    return false;
  }

  // Any value; a number's or literal's text goes to `token` (may be null),
  // a string's content to `text` (may be null).
  bool Value(std::string* token, std::string* text, bool* isString) {
    // `isString` is only ever set to true, so the caller must start it at false. A nested value
    // writes neither `token` nor `text`, which leaves an object given as a code empty and
    // therefore not a refusal.
    SkipSpace();
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '"') {
      if (isString) *isString = true;
      return String(text);
    }
    if (c == '{' || c == '[') return SkipNested();
    const std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != ',' && s_[pos_] != '}' && s_[pos_] != ']' && s_[pos_] != ' ' &&
           s_[pos_] != '\t' && s_[pos_] != '\r' && s_[pos_] != '\n') {
      ++pos_;
    }
    if (token) token->assign(s_.substr(start, pos_ - start));
    // An empty token, as in "code":, with nothing before the comma, is an error.
    return pos_ > start;
  }

 private:
  static void Add(std::string* out, char c) {
    if (out) *out += c;
  }

  // Digits are shifted into `*cp` without clearing it first, so it must be 0 on entry.
  bool Hex4(uint32_t* cp) {
    if (pos_ + 4 > s_.size()) return false;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[pos_++];
      *cp <<= 4;
      if (h >= '0' && h <= '9') {
        *cp |= h - '0';
      } else if (h >= 'a' && h <= 'f') {
        *cp |= h - 'a' + 10;
      } else if (h >= 'A' && h <= 'F') {
        *cp |= h - 'A' + 10;
      } else {
        return false;
      }
    }
    return true;
  }

  // Must start on an opening bracket, so that `depth` is at least 1 before it is lowered. Both
  // bracket kinds share one count without being matched: {"a":[1]} goes 1, 2, 1, 0.
  bool SkipNested() {
    std::size_t depth = 0;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      // Strings are read as a whole so that a bracket inside quoted text is not counted.
      if (c == '"') {
        if (!String(nullptr)) return false;
        continue;
      }
      ++pos_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// A code is non-zero when it is a number other than 0 or a string holding one.
bool NonZeroCode(const std::string& token, const std::string& text, bool isString) {
  const std::string& digits = isString ? text : token;
  if (digits.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(digits.c_str(), &end);
  // The whole text must be a number: "0" and "0.0" are zero, "310000" is not, and "true" or "12ab"
  // counts as no code.
  return end == digits.c_str() + digits.size() && value != 0;
}

std::string Cut(std::string reason) {
  if (reason.size() <= kMaxReasonBytes) return reason;
  // `reason[end]` is the first byte dropped; while it continues a character, the cut moves back to
  // that character's start. With one ASCII byte before three-byte characters, byte 300 is inside
  // the one starting at 298, so 298 bytes stay. The ellipsis comes on top of the limit.
  std::size_t end = kMaxReasonBytes;
  while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80) --end;
  reason.resize(end);
  return reason + "…";
}

}  // namespace

BotVerdict ReadBotReply(std::string_view reply) {
  Scanner scanner(reply);
  if (!scanner.Take('{')) return {};
  bool rejected = false;
  std::string reason;
  if (!scanner.Peek('}')) {
    for (;;) {
      std::string name;
      if (!scanner.String(&name) || !scanner.Take(':')) break;
      std::string token, text;
      bool isString = false;
      if (!scanner.Value(&token, &text, &isString)) break;
      if (name == "errcode" || name == "code") {
        // Once set, the refusal stays, and the reason is gathered separately, so the members may
        // come in either order.
        rejected = rejected || NonZeroCode(token, text, isString);
      } else if ((name == "errmsg" || name == "msg") && isString && reason.empty()) {
        reason = text;
      }
      if (!scanner.Take(',')) break;
    }
  }
  // The text sent with a zero code, such as "ok", is dropped here.
  if (!rejected) return {};
  return {true, Cut(std::move(reason))};
}

}  // namespace jdsales::watch
