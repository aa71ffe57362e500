/*
 * Runs a Python script on a saved table and parses what it prints as JSON, so tests compare a
 * separate reader's view with what was saved. ReadBack quotes the paths into a shell command,
 * collects the output and parses it only after a zero exit status. ScratchFolder makes a directory
 * in its constructor and removes it in its destructor.
 */
#include "export/read_back.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace jdsales::test {

namespace {

// A single quote cannot stand inside single quotes, so each one closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

const char* Extension(ExportFormat format) { return format == ExportFormat::kCsv ? "csv" : "xlsx"; }

nlohmann::json ReadBack(const std::string& path, ExportFormat format) {
  std::string command = ShellQuoted(JDSALES_PYTHON3) + " " + ShellQuoted(JDSALES_READ_TABLE_SCRIPT) + " " +
                        ShellQuoted(path) + " " + Extension(format);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = ::pclose(pipe);
  // Checked before parsing, so a failed reader is reported with the path instead of as a JSON
  // syntax error.
  if (status != 0) throw std::runtime_error("the reader failed on " + path);
  return nlohmann::json::parse(output);
}

nlohmann::json XlsxCell(const nlohmann::json& sheet, std::size_t row, std::size_t column) {
  const auto& rows = sheet.at("rows");
  // The row test must come first, because rows[row] needs a valid index.
  if (row < rows.size() && column < rows[row].size()) return rows[row][column];
  return {{"type", "empty"}, {"value", ""}, {"bold", false}, {"formula", false}};
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "jdsales-export-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  // Tests make read-only folders; open them up so everything can go.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, error)) {
    // The iterator yields a folder before descending into it, so the new mode applies when its
    // contents are listed.
    if (entry.is_directory(error)) ::chmod(entry.path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, error);
}

std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened gives the same empty set as an empty one.
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace jdsales::test
