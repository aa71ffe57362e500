// Wiping secrets (cookie values, the saved login) from memory the program
// owns before the memory is given back.
#pragma once

#include <string>

namespace jdsales {

// Overwrites every byte of `secret` (its whole capacity) with zeros in a way
// the compiler keeps, then empties it.
void WipeSecret(std::string& secret);

}  // namespace jdsales
