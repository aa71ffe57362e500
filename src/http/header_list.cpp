/*
 * Keeps names and values in two parallel lists; adding, removing and clearing touch both, which is
 * what makes an index from Find valid in either. AddQuery splits a query string and passes each
 * part to AddHeader, where the optional re-encoding happens. The output methods walk the lists in
 * order without changing them, so repeated names are all written although lookups see only the
 * first.
 */
#include "http/header_list.h"

#include <cstdio>

namespace jdsales {
namespace {

bool KeptByPercentEncode(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || (c >= 0x27 && c <= 0x2A);
}

// Position of the last '=' that starts a character, or npos.
std::size_t FindLastEquals(std::string_view text) {
  std::size_t last = npos;
  for (std::size_t pos = FindText(text, "="); pos != npos; pos = FindText(text, "=", pos + 1)) last = pos;
  return last;
}

}  // namespace

Text PercentEncode(std::string_view bytes) {
  Text out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    // A negative char would widen to a negative int, so byte 0xB0 would format as FFFFFFB0 and be
    // cut to "%FF" by the buffer.
    auto c = static_cast<unsigned char>(ch);
    if (KeptByPercentEncode(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

void HeaderList::AddHeader(std::string_view name, std::string_view value, bool asUtf8) {
  if (asUtf8) {
    names_.push_back(GbkToUtf8(name));
    values_.push_back(GbkToUtf8(value));
  } else {
    names_.emplace_back(name);
    values_.emplace_back(value);
  }
}

void HeaderList::AddQuery(std::string_view query, bool asUtf8) {
  for (const Text& part : SplitText(query, "&")) {
    std::size_t first = FindText(part, "=");
    if (first == npos) {
      AddHeader({}, {}, asUtf8);
      continue;
    }
    // For "a=b=c" the first '=' is at 1 and the last at 3, giving name "a" and value "c"; with a
    // single '=' both positions agree.
    std::size_t last = FindLastEquals(part);
    AddHeader(std::string_view(part).substr(0, first), std::string_view(part).substr(last + 1), asUtf8);
  }
}

std::size_t HeaderList::Find(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return i;
  }
  return npos;
}

Text HeaderList::GetValue(std::string_view name) const {
  std::size_t i = Find(name);
  return i == npos ? Text() : values_[i];
}

void HeaderList::SetValue(std::string_view name, std::string_view value) {
  std::size_t i = Find(name);
  if (i == npos) {
    AddHeader(name, value);
  } else {
    values_[i] = Text(value);
  }
}

Text HeaderList::ToQueryText(bool encode) const {
  Text out;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (i > 0) out += '&';
    out += encode ? PercentEncode(names_[i]) : names_[i];
    out += '=';
    out += encode ? PercentEncode(values_[i]) : values_[i];
  }
  return out;
}

Text HeaderList::ToHeaderText(bool encodeValues) const {
  Text out;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += names_[i];
    out += ": ";
    out += encodeValues ? PercentEncode(values_[i]) : values_[i];
  }
  return out;
}

void HeaderList::Clear() {
  names_.clear();
  values_.clear();
}

void HeaderList::Remove(std::string_view name) {
  std::size_t i = Find(name);
  if (i == npos) return;
  // Both lists must lose the same index, or every later value would pair with the wrong name.
  names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
}

Text HeaderList::ToJsonText() const {
  Text out = "{";
  for (std::size_t i = 0; i < names_.size(); ++i) {
    out += '"';
    out += names_[i];
    out += "\":\"";
    out += EscapeQuotes(values_[i]);
    out += "\",";
  }
  // Each entry ends in a comma, and this cuts the last one. An empty list has only "{" here, which
  // stays as it is and closes to "{}".
  StripAffix(out, ",");
  out += '}';
  return out;
}

Text HeaderList::EscapeQuotes(std::string_view text) { return ReplaceAll(text, "\"", "\\\""); }

Text HeaderList::StripAffix(Text& text, std::string_view affix) {
  if (!affix.empty()) {
    if (text.ends_with(affix)) text.resize(text.size() - affix.size());
    // Tests the already shortened text: when `text` equals `affix`, the first cut leaves it empty
    // and nothing is left to match.
    if (text.starts_with(affix)) text.erase(0, affix.size());
  }
  return text;
}

}  // namespace jdsales
