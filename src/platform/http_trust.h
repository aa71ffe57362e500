// Trusting one more CA beside the system's store, for every request of the
// process. The program never calls it (so the linker leaves its file out of
// the program); the loopback test servers' CA is trusted this way.
// Certificate validation itself is never switched off.
#pragma once

#include <string>

namespace jdsales {

// Empty path: the system's store alone.
void TrustExtraCaFile(const std::string& pemFile);

}  // namespace jdsales
