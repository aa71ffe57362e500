// Starting a program that lives on by itself: in a session of its own, not a
// child of this process, with /dev/null for its standard streams and none of
// this process's other descriptors.
#pragma once

#include <string>

namespace jdsales::watch {

// Starts `program` (looked up in PATH when it holds no '/') with no
// arguments. True once it is running; false (with the reason in `error`,
// English) when it could not be found or started.
bool StartDetached(const std::string& program, std::string* error);

}  // namespace jdsales::watch
