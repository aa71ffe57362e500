#include "login/secret.h"

#include <string.h>

namespace jdsales {

void WipeSecret(std::string& secret) {
  // The whole capacity: an earlier, longer value may still sit past size().
  secret.resize(secret.capacity());
  ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace jdsales
