/*
 * Derives the test paths from folders fixed at compile time, and reads and writes whole files in
 * binary mode so that their bytes stay unchanged.
 */
#include "support/test_paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace jdsales::test {

std::string CaFile() { return JDSALES_TEST_CERT_DIR "/ca.pem"; }
std::string ServerCertFile() { return JDSALES_TEST_CERT_DIR "/server.pem"; }
std::string ServerKeyFile() { return JDSALES_TEST_CERT_DIR "/server.key"; }
std::string DataDir() { return JDSALES_SOURCE_DIR "/tests/data"; }

std::string ReadDataFile(const std::string& relative) {
  const std::string path = DataDir() + "/" + relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing test data: " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> DataFiles(const std::string& relative) {
  const std::filesystem::path folder = std::filesystem::path(DataDir()) / relative;
  std::vector<std::string> files;
  std::error_code error;
  // With the error code a missing folder does not throw here but leaves the list empty, which the
  // check below turns into the exception. Sub-folders are listed by name, not entered.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    files.push_back(entry->path().string());
  if (files.empty()) throw std::runtime_error("missing test data: " + folder.string());
  // Directory order is unspecified, so sorting gives tests the same order on each run.
  std::sort(files.begin(), files.end());
  return files;
}
std::string SourceDir() { return JDSALES_SOURCE_DIR; }

std::string ArtifactDir() {
  // Does nothing when the folder already exists, so repeated calls are fine.
  std::filesystem::create_directories(JDSALES_ARTIFACT_DIR);
  return JDSALES_ARTIFACT_DIR;
}

// Unlike ReadDataFile, gives an empty string for a file that cannot be opened.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace jdsales::test
