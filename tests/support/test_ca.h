// Trusting the loopback test servers' CA: tests only, so the program binary
// holds no such call.
#pragma once

#include <string>

namespace jdsales {

// Also trust the CA certificates in this PEM file for every request of the
// process (the loopback test server's CA). Empty path: none.
void SetExtraCaFileForTests(const std::string& pemFile);

}  // namespace jdsales
