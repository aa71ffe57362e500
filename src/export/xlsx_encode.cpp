/*
 * Builds a one-sheet workbook with libxlsxwriter in an in-memory file and returns its bytes.
 * EncodeXlsx checks the table's size first, then WriteCells fills the sheet while ColumnWidths
 * gathers the widest text of each column. The widths are applied once all cells are known, and
 * closing the workbook makes the library write the file. Only then can MemoryFile read the bytes
 * back, so it must outlive the workbook.
 */
#include "export/xlsx_encode.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "export/cell_text.h"

namespace jdsales {

namespace {

// Counts the header row too.
constexpr std::size_t kMaxRows = 1'048'576;
constexpr std::size_t kMaxColumns = 16'384;
constexpr std::size_t kMaxCellCharacters = 32'767;
constexpr double kMinColumnWidth = 8;
constexpr double kMaxColumnWidth = 60;

SaveResult EncodingFailure(int systemError) { return SaveResult{SaveError::kEncodingFailed, systemError, {}}; }

// The library has its own error codes, so the errno field stays 0 and its message goes into the
// detail.
SaveResult WriterFailure(lxw_error error) { return SaveResult{SaveError::kEncodingFailed, 0, lxw_strerror(error)}; }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The text a string cell is given: valid UTF-8, cut to what a cell holds,
// and a literal "_xHHHH_" escaped as "_x005F_xHHHH_" (the workbook format
// reads _xHHHH_ as the character HHHH; libxlsxwriter leaves it as is).
std::string CellText(std::string_view text) {
  std::string valid = export_text::ValidUtf8(text);
  std::string_view kept = export_text::FirstCharacters(valid, kMaxCellCharacters);
  std::string out;
  out.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Needs seven characters from i, hence the i + 6 bound. "_x0041_" becomes "_x005F_x0041_": the
    // prefix is added here and the underscore itself below. The scan moves on by one character, so
    // a closing underscore can also open the next sequence, as in "_x0041_x0042_".
    if (kept[i] == '_' && i + 6 < kept.size() && kept[i + 1] == 'x' && IsHex(kept[i + 2]) && IsHex(kept[i + 3]) &&
        IsHex(kept[i + 4]) && IsHex(kept[i + 5]) && kept[i + 6] == '_') {
      out += "_x005F";
    }
    out += kept[i];
  }
  // The escape can push the text past the cell's limit; cut again.
  return std::string(export_text::FirstCharacters(out, kMaxCellCharacters));
}

// An anonymous in-memory file that libxlsxwriter writes by path. The workbook
// is built apart from the target so that the disk is written in one place,
// with its own error reporting and the atomic replace.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("jdsales-export", MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  bool valid() const { return fd_ >= 0; }
  // Opening this path reaches the same memory through a descriptor of the library's own. The
  // content survives the library closing that one because fd_ still holds the file.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  bool ReadAll(std::string* bytes) const {
    // Seeking to the end yields the size; the reads below pass their own offsets, so the moved
    // position doesn't matter.
    off_t size = ::lseek(fd_, 0, SEEK_END);
    if (size < 0) return false;
    bytes->assign(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < bytes->size()) {
      ssize_t n = ::pread(fd_, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
      // A read cut short by a signal is tried again, and a short read goes on from where it
      // stopped. Reaching the end before the expected size counts as failure.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

class ColumnWidths {
 public:
  void Measure(std::size_t column, std::string_view shownText) {
    // Rows may be longer than the header, so the list grows as wider columns turn up.
    if (widths_.size() <= column) widths_.resize(column + 1, 0);
    widths_[column] = std::max(widths_[column], export_text::DisplayWidth(shownText));
  }
  void Apply(lxw_worksheet* sheet) const {
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      // Two extra units leave room around the text. A widest text of 10 gives 12, an empty column
      // gives 8 and one of 70 is held at 60.
      double width = std::clamp(static_cast<double>(widths_[c]) + 2, kMinColumnWidth, kMaxColumnWidth);
      worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
    }
  }

 private:
  std::vector<std::size_t> widths_;
};

// Writes every cell; the first libxlsxwriter error stops it.
lxw_error WriteCells(lxw_worksheet* sheet, lxw_format* bold, const Table& table, ColumnWidths& widths) {
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    std::string title = CellText(table.columns[c]);
    widths.Measure(c, title);
    lxw_error error = worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), title.c_str(), bold);
    if (error != LXW_NO_ERROR) return error;
  }
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    // Sheet row 0 belongs to the titles, so data row 0 lands on sheet row 1, even when there are
    // no titles.
    auto row = static_cast<lxw_row_t>(r + 1);
    const TableRow& cells = table.rows[r];
    for (std::size_t c = 0; c < cells.size(); ++c) {
      auto column = static_cast<lxw_col_t>(c);
      // An empty cell matches neither branch below: nothing is written and the error stays clear.
      lxw_error error = LXW_NO_ERROR;
      if (const auto* text = std::get_if<std::string>(&cells[c])) {
        std::string value = CellText(*text);
        widths.Measure(c, value);
        error = worksheet_write_string(sheet, row, column, value.c_str(), nullptr);
      } else if (const auto* figure = std::get_if<std::int64_t>(&cells[c])) {
        std::string digits = std::to_string(*figure);
        widths.Measure(c, digits);
        // Beyond 15 digits a spreadsheet would round the number, so its digits are written as a
        // string.
        error = export_text::FitsSpreadsheetNumber(*figure)
                    ? worksheet_write_number(sheet, row, column, static_cast<double>(*figure), nullptr)
                    : worksheet_write_string(sheet, row, column, digits.c_str(), nullptr);
      }
      if (error != LXW_NO_ERROR) return error;
    }
  }
  return LXW_NO_ERROR;
}

}  // namespace

SaveResult EncodeXlsx(const Table& table, std::string* bytes) {
  std::size_t columns = table.columns.size();
  for (const auto& row : table.rows) columns = std::max(columns, row.size());
  // The extra row is the header, so 1,048,575 data rows still fit. Checking the widest row here,
  // before any cell is written, also keeps the column casts in WriteCells within range.
  if (table.rows.size() + 1 > kMaxRows || columns > kMaxColumns) {
    return SaveResult{SaveError::kTooLarge, 0, {}};
  }

  MemoryFile file;
  if (!file.valid()) return EncodingFailure(errno);
  std::string path = file.path();
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (workbook == nullptr) return WriterFailure(LXW_ERROR_MEMORY_MALLOC_FAILED);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  lxw_format* bold = workbook_add_format(workbook);
  if (sheet == nullptr || bold == nullptr) {
    // The workbook already exists at this point, so it has to be closed to be freed.
    workbook_close(workbook);
    return WriterFailure(LXW_ERROR_MEMORY_MALLOC_FAILED);
  }
  format_set_bold(bold);

  ColumnWidths widths;
  lxw_error error = WriteCells(sheet, bold, table, widths);
  if (error == LXW_NO_ERROR) {
    widths.Apply(sheet);
    // Freezes the one row above row 1 and no columns; without titles there is no header to hold in
    // place.
    if (!table.columns.empty()) worksheet_freeze_panes(sheet, 1, 0);
  }
  // workbook_close frees the workbook whatever happened, so it runs always.
  lxw_error closeError = workbook_close(workbook);
  // The first error is the one reported; the close error counts only when writing went well.
  if (error == LXW_NO_ERROR) error = closeError;
  if (error != LXW_NO_ERROR) return WriterFailure(error);
  if (!file.ReadAll(bytes)) return EncodingFailure(errno);
  return {};
}

}  // namespace jdsales
