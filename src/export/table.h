// A table to save as a spreadsheet: column titles and rows of cells.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace jdsales {

// One cell: empty, UTF-8 text, or an integer figure. Text keeps every
// character as given (an SKU is text, so no digit of it is ever lost); a
// figure is written as a number wherever the format can hold it exactly.
using Cell = std::variant<std::monostate, std::string, std::int64_t>;

using TableRow = std::vector<Cell>;

struct Table {
  std::vector<std::string> columns;  // the header row
  std::vector<TableRow> rows;        // a row may be shorter or longer than the header
};

}  // namespace jdsales
