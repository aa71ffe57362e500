#include "http/cookie_merge.h"

#include <string>
#include <unordered_set>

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
  const TextList pieces = SplitText(text, separator);
  // Views into `pieces`, which outlives the set: a hash lookup per piece
  // keeps the whole pass linear in the number of pieces.
  std::unordered_set<std::string_view> taken;
  taken.reserve(pieces.size());
  Text output;
  output.reserve(text.size());
  for (const Text& piece : pieces) {
    if (!taken.insert(piece).second) continue;
    output += piece;
    output += separator;
  }
  DropLast(output, separator.size());
  return output;
}

Text MergeCookies(Text& cookies, std::string_view received) {
  TextList oldPairs = SplitText(PrepareCookieText(cookies), kPairSeparator);
  TextList working = SplitText(PrepareCookieText(received), kPairSeparator);
  // The names already in the list, received and added; the list grows while
  // old pairs are added, so only the first old pair of a name gets in.
  std::unordered_set<Text> names;
  names.reserve(working.size() + oldPairs.size());
  for (const Text& pair : working) names.insert(CookieName(pair));
  for (Text& pair : oldPairs) {
    if (names.insert(CookieName(pair)).second) working.push_back(std::move(pair));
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
