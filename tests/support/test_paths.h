// Where tests find their certificates, shared data and artifact folder.
#pragma once

#include <string>

namespace jdsales::test {

// The loopback test CA (PEM) and the server certificate and key it signed
// (valid for 127.0.0.1, localhost, *.example.test and a few sub-zones).
std::string CaFile();
std::string ServerCertFile();
std::string ServerKeyFile();

// ../shared/data beside the checkout; may be absent on a clean machine, so a
// test that needs it skips when SharedDataAvailable() is false.
std::string SharedDataDir();
bool SharedDataAvailable();

std::string SourceDir();

// A folder for screenshots and other things a test keeps (made on demand).
std::string ArtifactDir();

// Whole-file helpers for tests.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace jdsales::test
