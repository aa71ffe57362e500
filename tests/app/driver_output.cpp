/*
 * Scans printed output line by line; Value takes the last match that Values finds.
 */
#include "driver_output.h"

#include <sstream>

namespace jdsales::test {

std::vector<std::string> Values(const std::string& output, const std::string& key) {
  std::vector<std::string> values;
  std::istringstream lines(output);
  // Including the `=` in the prefix keeps `url` from matching `url2=x`.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) values.push_back(line.substr(key.size() + 1));
  return values;
}

std::string Value(const std::string& output, const std::string& key) {
  auto values = Values(output, key);
  return values.empty() ? "<none>" : values.back();
}

}  // namespace jdsales::test
