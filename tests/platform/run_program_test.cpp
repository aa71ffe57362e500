/*
 * Starts real programs through RunProgram and compares the failure kind, exit status and captured
 * output with what each command must give. The first test covers programs that end by themselves,
 * are killed or cannot start. The second passes RunLimits and checks the time limit and the output
 * limit. The commands rely on sh, printf, cat and similar tools being on the PATH.
 */
#include "platform/run_program.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace jdsales {
namespace {

using namespace std::chrono_literals;

TEST(RunProgramTest, EachWayAProgramCanEndIsTold) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    RunFailure failure;
    // Stays -1 where the program left no exit status of its own: it never started, or a signal
    // ended it.
    int exitStatus;
    std::string output;
  } cases[] = {
      {"exit status and both outputs", {"sh", "-c", "echo out; echo err >&2; exit 3"}, RunFailure::kNone, 3,
       "out\nerr\n"},
      // Arguments reach the program as they are: no shell reads them.
      {"arguments untouched", {"printf", "%s|", "a b", "$HOME", "'; rm -rf x"}, RunFailure::kNone, 0,
       "a b|$HOME|'; rm -rf x|"},
      {"input is empty", {"cat"}, RunFailure::kNone, 0, ""},
      {"no such program", {"jdsales-no-such-program"}, RunFailure::kNotStarted, -1, ""},
      {"no arguments at all", {}, RunFailure::kNotStarted, -1, ""},
      {"killed by a signal", {"sh", "-c", "kill -9 $$"}, RunFailure::kKilled, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = RunProgram(c.argv);
    EXPECT_EQ(run.failure, c.failure);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, c.output);
  }
}

TEST(RunProgramTest, TimeAndOutputStayWithinTheirBounds) {
  // Still printing, silent, or silent with its output closed: each is
  // stopped when the time is up.
  for (const char* script : {"yes", "sleep 30", "exec >&- 2>&-; sleep 30"}) {
    SCOPED_TRACE(script);
    // `yes` passes 1000 bytes long before 300 ms are over, so kTimedOut here also shows that
    // reaching the output limit does not end the run.
    const ProgramRun run = RunProgram({"sh", "-c", script}, RunLimits{300ms, 1000});
    EXPECT_EQ(run.failure, RunFailure::kTimedOut);
    EXPECT_LE(run.output.size(), 1000u);
  }
  // The script prints 200 times the limit. That is no failure: the output is cut at exactly 1000
  // bytes and the exit status 4 still comes through.
  const ProgramRun chatty = RunProgram({"sh", "-c", "head -c 200000 /dev/zero; exit 4"}, RunLimits{10s, 1000});
  EXPECT_EQ(chatty.failure, RunFailure::kNone);
  EXPECT_EQ(chatty.exitStatus, 4);
  EXPECT_EQ(chatty.output.size(), 1000u);
}

}  // namespace
}  // namespace jdsales
