// Runs a program as a child process with a time limit and collects its
// standard output.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace jdsales::test {

struct ChildResult {
  int exitCode = -1;  // -1 when it did not exit by itself in time (killed)
  bool timedOut = false;
  std::string output;
};

ChildResult RunChild(const std::vector<std::string>& argv, std::chrono::seconds limit);

}  // namespace jdsales::test
