// The JSON files the tests read from tests/data/json: the JSONTestSuite's
// parsing cases and the benchmark corpus. A missing file throws, failing the
// test that wanted it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_paths.h"

namespace jdsales::test {

struct DataFile {
  std::string name;
  std::string bytes;
};

// Every parsing case of the JSONTestSuite, by name: "y_" valid, "n_"
// invalid, "i_" either. UTF-8, some of it not even that.
inline std::vector<DataFile> JsonTestSuiteCases() {
  std::vector<DataFile> files;
  for (const std::string& path : DataFiles("json/JSONTestSuite/test_parsing"))
    files.push_back({std::filesystem::path(path).filename().string(), ReadFile(path)});
  return files;
}

// The three corpus files, named "<name><suffix>": ".json" for UTF-8,
// ".gbk.json" for the same converted to GBK.
inline std::vector<DataFile> JsonCorpus(std::string_view suffix) {
  std::vector<DataFile> files;
  for (const char* name : {"twitter", "citm_catalog", "canada"}) {
    const std::string file = name + std::string(suffix);
    files.push_back({file, ReadDataFile("json/" + file)});
  }
  return files;
}

inline std::vector<DataFile> JsonSuiteAndCorpus(std::string_view corpusSuffix) {
  std::vector<DataFile> files = JsonTestSuiteCases();
  for (DataFile& file : JsonCorpus(corpusSuffix)) files.push_back(std::move(file));
  return files;
}

}  // namespace jdsales::test
