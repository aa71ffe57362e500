/*
 * Hands the CA file on to the platform's HTTP trust code.
 */
#include "support/test_ca.h"

#include "platform/http_trust.h"

namespace jdsales {

void SetExtraCaFileForTests(const std::string& pemFile) { TrustExtraCaFile(pemFile); }

}  // namespace jdsales
