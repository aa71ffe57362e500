// Runs another program with an argument vector (never through a shell) and
// collects what it prints, within bounds of time and size.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace jdsales {

enum class RunFailure {
  kNone,
  kNotStarted,  // the program could not be found or started
  kTimedOut,    // it was killed after the time allowed
  kKilled,      // it ended by a signal
};

struct ProgramRun {
  RunFailure failure = RunFailure::kNone;
  int exitStatus = -1;  // when it exited by itself
  std::string output;   // its standard output and error, as printed, up to the bound
};

struct RunLimits {
  std::chrono::milliseconds time{10000};
  std::size_t outputBytes = 64 * 1024;  // more is read and dropped
};

// Runs argv[0], looked up in PATH, with the given arguments and this process's
// environment; standard input is /dev/null.
ProgramRun RunProgram(const std::vector<std::string>& argv, RunLimits limits = {});

}  // namespace jdsales
