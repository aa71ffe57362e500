#include "platform/http_trust.h"

#include "platform/http_share.h"

namespace jdsales {

// In a file of its own: nothing the program links refers to it.
void TrustExtraCaFile(const std::string& pemFile) {
  ExtraTrust& trust = ProcessExtraTrust();
  std::lock_guard<std::mutex> lock(trust.mutex);
  trust.caFile = pemFile;
}

}  // namespace jdsales
