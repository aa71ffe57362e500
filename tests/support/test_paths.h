// Where tests find their certificates, data files and artifact folder.
#pragma once

#include <string>
#include <vector>

namespace jdsales::test {

// The loopback test CA (PEM) and the server certificate and key it signed
// (valid for 127.0.0.1, localhost, *.example.test and a few sub-zones).
std::string CaFile();
std::string ServerCertFile();
std::string ServerKeyFile();

// tests/data of the checkout: the files tests and benchmarks read. Nothing
// outside the checkout is read.
std::string DataDir();

// The bytes of tests/data/<relative>. A missing or unreadable file throws
// std::runtime_error naming it, so a test or benchmark without its data
// fails rather than passing on less.
std::string ReadDataFile(const std::string& relative);

// The files in tests/data/<relative>, sorted; throws as ReadDataFile does
// when the folder is missing or empty.
std::vector<std::string> DataFiles(const std::string& relative);

std::string SourceDir();

// A folder for screenshots and other things a test keeps (made on demand).
std::string ArtifactDir();

// Whole-file helpers for tests.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace jdsales::test
