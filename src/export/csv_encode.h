// A table as CSV bytes that spreadsheets open without losing anything.
#pragma once

#include <string>
#include <string_view>

#include "export/table.h"

namespace jdsales {

// UTF-8 with a byte-order mark (so spreadsheets read the Chinese as UTF-8),
// rows ended by CR LF, fields quoted as RFC 4180 says when they hold a comma,
// a quote or a line break.
//
// Each text cell is made to come back as the same text:
// - text whose first character after any blanks (space, TAB, CR, LF,
//   no-break and full-width spaces) is = + - @ | or a full-width ＝ ＋ － ＠,
//   and text starting with TAB or CR, gets a leading ' so a spreadsheet
//   never runs it as a formula (a pasted line is outside input);
// - text a spreadsheet would read as a number or a date (an SKU, a bare SKU
//   line, "1/2", "1e5", digits with blanks around them) is written as
//   ="..." : a formula whose value is that
//   text, which Excel, LibreOffice and Google Sheets all keep as text with
//   every digit. A leading ' or TAB would also keep it text, but shows up in
//   the cell's value in some of them.
// A figure is written as a plain number (a negative one too) while a
// spreadsheet holds it exactly (15 digits), beyond that as ="..." text.
std::string EncodeCsv(const Table& table);

// One field as EncodeCsv writes it for a text cell (without the separator).
std::string CsvTextField(std::string_view text);

}  // namespace jdsales
