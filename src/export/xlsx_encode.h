// A table as the bytes of an .xlsx workbook (libxlsxwriter).
#pragma once

#include <string>

#include "export/save.h"
#include "export/table.h"

namespace jdsales {

// One sheet: the column titles as a bold, frozen header row, then the rows.
// Text cells are string cells (an SKU keeps every digit and no text is ever
// run as a formula); a figure is a number cell while a double holds it exactly
// in 15 digits, beyond that a string of its digits. Columns are as wide as
// their widest cell (CJK characters count double), within limits. Text longer
// than a cell holds (32,767 characters) is cut there. Fails with kTooLarge
// beyond the sheet's 1,048,576 rows or 16,384 columns.
SaveResult EncodeXlsx(const Table& table, std::string* bytes);

}  // namespace jdsales
