#include "http/cookie_merge.h"

namespace jdsales {
namespace {

constexpr std::string_view kPairSeparator = "; ";
constexpr std::string_view kDeletedMarker = "=deleted";

// Trimmed, with a final ';' turned into a separator so that it yields no
// empty pair.
Text PrepareCookieText(std::string_view text) {
  Text prepared = Trim(text);
  if (!prepared.empty() && prepared.back() == ';') prepared += ' ';
  return prepared;
}

bool IsDeletionMarker(std::string_view pair) {
  return pair.size() >= kDeletedMarker.size() && pair.substr(pair.size() - kDeletedMarker.size()) == kDeletedMarker;
}

void DropLast(Text& text, std::size_t count) { text.resize(text.size() > count ? text.size() - count : 0); }

}  // namespace

Text CookieName(std::string_view pair) {
  std::size_t equals = FindText(pair, "=");
  return Trim(equals == npos ? pair : pair.substr(0, equals));
}

bool HasCookieName(const TextList& pairs, std::string_view name) {
  for (const Text& pair : pairs) {
    if (CookieName(pair) == name) return true;
  }
  return false;
}

int IndexOfText(const TextList& items, std::string_view text) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) return static_cast<int>(i) + 1;
  }
  return -1;
}

Text RemoveDuplicateItems(std::string_view text, std::string_view separator) {
  TextList taken;
  Text output;
  for (Text& piece : SplitText(text, separator)) {
    if (IndexOfText(taken, piece) != -1) continue;
    output += piece;
    output += separator;
    taken.push_back(std::move(piece));
  }
  DropLast(output, separator.size());
  return output;
}

Text MergeCookies(Text& cookies, std::string_view received) {
  TextList oldPairs = SplitText(PrepareCookieText(cookies), kPairSeparator);
  TextList working = SplitText(PrepareCookieText(received), kPairSeparator);
  // The list grows while old pairs are added, so only the first old pair of
  // a name gets in.
  for (Text& pair : oldPairs) {
    if (!HasCookieName(working, CookieName(pair))) working.push_back(std::move(pair));
  }
  Text output;
  for (const Text& pair : working) {
    if (IsDeletionMarker(pair)) continue;
    output += pair;
    output += kPairSeparator;
  }
  DropLast(output, kPairSeparator.size());
  cookies = RemoveDuplicateItems(output, kPairSeparator);
  return cookies;
}

}  // namespace jdsales
