/*
 * Cuts pasted text into numbered lines paired with their SKUs, and trims blanks by narrowing a
 * view without copying.
 */
#include "query/batch_lines.h"

#include "query/product_cell.h"

namespace jdsales {

std::string_view TrimSpacesAndTabs(std::string_view text) {
  constexpr std::string_view kBlank = " \t";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

std::vector<BatchLine> SplitBatchLines(std::string_view text, std::string_view productPageHost) {
  std::vector<BatchLine> lines;
  int lineNumber = 0;
  for (const Text& line : SplitText(text, "\r\n")) {
    ++lineNumber;
    if (IsBlankLine(line)) continue;
    lines.push_back(BatchLine{lineNumber, line, SkuOfLine(line, productPageHost)});
  }
  return lines;
}

}  // namespace jdsales
