#include "query/sku_extract.h"

namespace jdsales {
namespace {

// The escape a caller may write for a double quote inside a marker.
const Text& QuoteEscape() {
  static const Text escape = Utf8ToGbk("#引号");
  return escape;
}

}  // namespace

bool IsAllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Text TextBetween(std::string_view text, std::string_view leftMarker, std::string_view rightMarker) {
  const Text left = ReplaceAll(leftMarker, QuoteEscape(), "\"");
  const Text right = ReplaceAll(rightMarker, QuoteEscape(), "\"");
  // An empty marker occurs where the search starts.
  const std::size_t leftAt = left.empty() ? 0 : FindText(text, left);
  if (leftAt == npos) return {};
  const std::size_t start = leftAt + left.size();
  const std::size_t rightAt = right.empty() ? start : FindText(text, right, start);
  if (rightAt == npos) return {};
  return Text(text.substr(start, rightAt - start));
}

Text ExtractSku(std::string_view input, std::string_view productPageHost) {
  if (IsAllDigits(input)) return Text(input);
  const Text linkMarker = Text(productPageHost) + "/";
  if (FindText(input, linkMarker) == npos) return {};
  return TextBetween(input, linkMarker, ".html");
}

}  // namespace jdsales
