/*
 * Runs systemctl for the user's manager and sorts the outcome into a ManagerFailure, keeping the
 * printed text for the caller. Requests go through AskUserManager, including the probe in
 * UserManagerAnswers, and ShownProperties splits the text of a successful `show`.
 */
#include "schedule/user_manager.h"

#include <chrono>

#include "platform/run_program.h"

namespace jdsales::schedule {
namespace {

// systemctl's words when it finds no manager to talk to: no session bus, no
// runtime folder, or a bus without a user manager behind it.
bool SaysNoManager(const std::string& output) {
  for (const char* words : {"Failed to connect to bus", "Failed to connect to user scope bus", "XDG_RUNTIME_DIR",
                            "DBUS_SESSION_BUS_ADDRESS", "No medium found"})
    if (output.find(words) != std::string::npos) return true;
  return false;
}

}  // namespace

ManagerAnswer AskUserManager(const std::vector<std::string>& arguments) {
  // Neither a pager nor a password prompt may appear, as either could wait for input until the
  // time limit.
  std::vector<std::string> argv{"systemctl", "--user", "--no-pager", "--no-ask-password"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramRun run = RunProgram(argv, RunLimits{std::chrono::seconds(20), 64 * 1024});
  ManagerAnswer answer{ManagerFailure::kNone, run.output};
  switch (run.failure) {
    case RunFailure::kNotStarted:
      answer.failure = ManagerFailure::kNoSystemctl;
      break;
    case RunFailure::kTimedOut:
      answer.failure = ManagerFailure::kTimedOut;
      break;
    case RunFailure::kKilled:
      answer.failure = ManagerFailure::kRefused;
      break;
    case RunFailure::kNone:
      // The words are searched only after a failing exit. A successful show-environment can itself
      // print XDG_RUNTIME_DIR or DBUS_SESSION_BUS_ADDRESS, which would otherwise look like an
      // absent manager.
      if (run.exitStatus != 0)
        answer.failure = SaysNoManager(run.output) ? ManagerFailure::kNoUserManager : ManagerFailure::kRefused;
      break;
  }
  return answer;
}

ManagerAnswer UserManagerAnswers() { return AskUserManager({"show-environment"}); }

std::map<std::string, std::string> ShownProperties(const std::string& output) {
  std::map<std::string, std::string> properties;
  std::size_t at = 0;
  while (at < output.size()) {
    // A last line without a line break ends at the text's size, and `at` then steps past it and
    // stops the loop.
    const std::size_t end = std::min(output.find('\n', at), output.size());
    const std::string line = output.substr(at, end - at);
    const std::size_t equals = line.find('=');
    // The first '=' splits the line, so "A=b=c" gives "b=c". An empty value is stored, a line
    // starting with '=' is skipped, and a repeated name keeps its last value.
    if (equals != std::string::npos && equals > 0) properties[line.substr(0, equals)] = line.substr(equals + 1);
    at = end + 1;
  }
  return properties;
}

}  // namespace jdsales::schedule
