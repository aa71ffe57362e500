#include "support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace jdsales::test {

std::string CaFile() { return JDSALES_TEST_CERT_DIR "/ca.pem"; }
std::string ServerCertFile() { return JDSALES_TEST_CERT_DIR "/server.pem"; }
std::string ServerKeyFile() { return JDSALES_TEST_CERT_DIR "/server.key"; }
std::string SharedDataDir() { return JDSALES_SHARED_DATA_DIR; }
bool SharedDataAvailable() { return std::filesystem::is_directory(JDSALES_SHARED_DATA_DIR "/json"); }
std::string SourceDir() { return JDSALES_SOURCE_DIR; }

std::string ArtifactDir() {
  std::filesystem::create_directories(JDSALES_ARTIFACT_DIR);
  return JDSALES_ARTIFACT_DIR;
}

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
