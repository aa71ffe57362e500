#include "query/product_cell.h"

#include <vector>

#include "query/sku_extract.h"

namespace jdsales {
namespace {

// GBK for '，' and '：'.
constexpr std::string_view kFullWidthComma = "\xA3\xAC";
constexpr std::string_view kFullWidthColon = "\xA3\xBA";
constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

// The length of the cell separator at `pos` (a character boundary), 0 when
// there is none.
std::size_t SeparatorAt(std::string_view line, std::size_t pos) {
  if (line[pos] == '\t' || line[pos] == ',') return 1;
  if (line.substr(pos).starts_with(kFullWidthComma)) return kFullWidthComma.size();
  return 0;
}

// The cells of `line`, stepping over whole GBK characters so that a
// separator is never taken from a character's second byte.
std::vector<std::string_view> Cells(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    if (const std::size_t length = SeparatorAt(line, pos); length > 0) {
      cells.push_back(line.substr(start, pos - start));
      pos += length;
      start = pos;
    } else {
      pos += GbkCharLength(line, pos);
    }
  }
  cells.push_back(line.substr(start));
  return cells;
}

// `cell` (trimmed) without a leading "SKU:" / "SKU：" label and the spaces
// after it. The label's letters are ASCII at the start of the cell, so the
// colon that follows starts a character.
Text WithoutLabel(const Text& cell) {
  if (cell.size() < 3 || !EqualsIgnoreCase(std::string_view(cell).substr(0, 3), "sku")) return cell;
  std::string_view rest = std::string_view(cell).substr(3);
  const Text afterSpaces = Trim(rest);
  rest = afterSpaces;
  if (rest.starts_with(':')) {
    rest.remove_prefix(1);
  } else if (rest.starts_with(kFullWidthColon)) {
    rest.remove_prefix(kFullWidthColon.size());
  } else {
    return cell;
  }
  return Trim(rest);
}

}  // namespace

Text ProductCell(std::string_view line, std::string_view productPageHost) {
  for (const std::string_view cell : Cells(line)) {
    Text text = WithoutLabel(Trim(cell));
    if (IsAllDigits(ExtractSku(text, productPageHost))) return text;
  }
  return {};
}

Text SkuOfLine(std::string_view line, std::string_view productPageHost) {
  return ExtractSku(ProductCell(line, productPageHost), productPageHost);
}

bool IsBlankLine(std::string_view line) {
  for (std::size_t pos = 0; pos < line.size();) {
    if (line[pos] == ' ' || line[pos] == '\t') {
      ++pos;
    } else if (line.substr(pos).starts_with(kFullWidthSpace)) {
      pos += kFullWidthSpace.size();
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace jdsales
