// Reading saved tables back with an independent reader, and a scratch folder.
#pragma once

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "export/save.h"

namespace jdsales::test {

// The file as read_table.py sees it (see the script for the JSON's shape).
nlohmann::json ReadBack(const std::string& path, ExportFormat format);

// The xlsx cell at (row, column) of ReadBack's result; an absent cell reads
// as {"type": "empty", "value": ""}.
nlohmann::json XlsxCell(const nlohmann::json& sheet, std::size_t row, std::size_t column);

const char* Extension(ExportFormat format);

// A fresh folder removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Names in a folder (without . and ..).
std::set<std::string> FolderEntries(const std::string& folder);

}  // namespace jdsales::test
