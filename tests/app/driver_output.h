// Reading the "key=value" lines the program-start driver prints.
#pragma once

#include <string>
#include <vector>

namespace jdsales::test {

// Every value printed for `key`, in order.
std::vector<std::string> Values(const std::string& output, const std::string& key);
// The last value printed for `key`, or "<none>".
std::string Value(const std::string& output, const std::string& key);

}  // namespace jdsales::test
