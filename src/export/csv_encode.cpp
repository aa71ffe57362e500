#include "export/csv_encode.h"

#include <algorithm>
#include <string_view>

#include "export/cell_text.h"

namespace jdsales {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kRowEnd = "\r\n";

// Blanks a spreadsheet skips before it reads a cell: ASCII space, TAB, CR,
// LF, the no-break space and the full-width space.
std::size_t BlankLength(std::string_view text) {
  if (text.empty()) return 0;
  if (std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos) return 1;
  for (std::string_view blank : {"\xC2\xA0", "\xE3\x80\x80"}) {
    if (text.starts_with(blank)) return blank.size();
  }
  return 0;
}

// Text a spreadsheet could run as a formula or a command: its first
// character that is not a blank is a sign that starts one, in ASCII or full
// width (which spreadsheets with Chinese input read as the ASCII sign), or
// a pipe (LibreOffice's old DDE links). A leading TAB or CR is refused too,
// as some programs strip it and read what follows.
bool StartsFormula(std::string_view text) {
  if (text.starts_with('\t') || text.starts_with('\r')) return true;
  while (const std::size_t blank = BlankLength(text)) text.remove_prefix(blank);
  if (text.empty()) return false;
  if (std::string_view("=+-@|").find(text.front()) != std::string_view::npos) return true;
  // ＝ ＋ － ＠ are U+FF1D, U+FF0B, U+FF0D, U+FF20.
  for (std::string_view sign : {"\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0"}) {
    if (text.starts_with(sign)) return true;
  }
  return false;
}

// The blanks at the end of `text`.
std::size_t TrailingBlanks(std::string_view text) {
  std::size_t length = 0;
  for (;;) {
    const std::string_view rest = text.substr(0, text.size() - length);
    if (rest.ends_with(' ') || rest.ends_with('\t') || rest.ends_with('\r') || rest.ends_with('\n')) {
      length += 1;
    } else if (rest.ends_with("\xC2\xA0")) {
      length += 2;
    } else if (rest.ends_with("\xE3\x80\x80")) {
      length += 3;
    } else {
      return length;
    }
  }
}

// Characters from which spreadsheets build numbers, percentages, fractions,
// dates and times; text made only of these (with a digit) would be
// converted, and so would it with blanks around it, which spreadsheets trim.
bool ReadAsNumberOrDate(std::string_view text) {
  while (const std::size_t blank = BlankLength(text)) text.remove_prefix(blank);
  text.remove_suffix(TrailingBlanks(text));
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (std::string_view(".,-/:%eE").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return digit;
}

std::string Quoted(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// ="text": quotes inside the formula's string are doubled for the formula,
// and the field as a whole is then quoted for the CSV.
std::string KeptAsText(std::string_view text) {
  std::string formula = "=\"";
  for (char c : text) {
    if (c == '"') formula += '"';
    formula += c;
  }
  formula += '"';
  return Quoted(formula);
}

std::string FigureField(std::int64_t figure) {
  std::string digits = std::to_string(figure);
  if (export_text::FitsSpreadsheetNumber(figure)) return digits;
  return KeptAsText(digits);
}

std::string Field(const Cell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) return CsvTextField(*text);
  if (const auto* figure = std::get_if<std::int64_t>(&cell)) return FigureField(*figure);
  return {};
}

// Every row gets `width` fields, so readers that expect a rectangle get one.
void AppendRow(std::string& out, const std::vector<std::string>& fields, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    if (i > 0) out += ',';
    if (i < fields.size()) out += fields[i];
  }
  out += kRowEnd;
}

}  // namespace

std::string CsvTextField(std::string_view text) {
  std::string valid = export_text::ValidUtf8(text);
  if (StartsFormula(valid)) return Quoted("'" + valid);
  if (ReadAsNumberOrDate(valid)) return KeptAsText(valid);
  return Quoted(valid);
}

std::string EncodeCsv(const Table& table) {
  std::size_t width = table.columns.size();
  for (const auto& row : table.rows) width = std::max(width, row.size());
  std::string out(kByteOrderMark);
  std::vector<std::string> fields;
  fields.reserve(table.columns.size());
  for (const auto& title : table.columns) fields.push_back(CsvTextField(title));
  AppendRow(out, fields, width);
  for (const auto& row : table.rows) {
    fields.clear();
    for (const auto& cell : row) fields.push_back(Field(cell));
    AppendRow(out, fields, width);
  }
  return out;
}

}  // namespace jdsales
