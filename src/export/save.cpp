/*
 * Picks an encoder from the file name's extension, or takes the format from the caller, and hands
 * the finished bytes to SaveBytes.
 */
#include "export/save.h"

#include <algorithm>
#include <cctype>

#include "export/csv_encode.h"
#include "export/replace_file.h"
#include "export/xlsx_encode.h"

namespace jdsales {

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  // Compares from the end of the text. The suffix must be given in lower case, as only the text's
  // own characters are lowered.
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char lower, char given) { return std::tolower(static_cast<unsigned char>(given)) == lower; });
}

}  // namespace

std::optional<ExportFormat> ExportFormatForPath(std::string_view path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  // A bare ".csv" is a hidden file's name, not a name with an extension.
  if (EndsWithNoCase(name, ".csv") && name.size() > 4) return ExportFormat::kCsv;
  if (EndsWithNoCase(name, ".xlsx") && name.size() > 5) return ExportFormat::kXlsx;
  return std::nullopt;
}

SaveResult SaveTable(const Table& table, const std::string& path, const SaveOptions& options) {
  std::optional<ExportFormat> format = ExportFormatForPath(path);
  if (!format) return SaveResult{SaveError::kUnknownFormat, 0, {}};
  return SaveTable(table, path, *format, options);
}

SaveResult SaveTable(const Table& table, const std::string& path, ExportFormat format, const SaveOptions& options) {
  if (format == ExportFormat::kCsv) return SaveBytes(path, EncodeCsv(table), options);
  std::string bytes;
  // The workbook is complete in memory before the target is touched, so an encoding failure leaves
  // the old file alone.
  SaveResult encoded = EncodeXlsx(table, &bytes);
  if (!encoded.ok()) return encoded;
  return SaveBytes(path, bytes, options);
}

}  // namespace jdsales
