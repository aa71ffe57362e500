// The user's service manager, asked through `systemctl --user`.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace jdsales::schedule {

enum class ManagerFailure {
  kNone,
  kNoSystemctl,    // systemctl is not installed or could not start
  kNoUserManager,  // no user session's manager answers (no bus, no session)
  kRefused,        // the manager answered with a failure
  kTimedOut,
};

struct ManagerAnswer {
  ManagerFailure failure = ManagerFailure::kNone;
  std::string output;  // what systemctl printed, for the failure's detail
};

// Runs `systemctl --user` with `arguments`.
ManagerAnswer AskUserManager(const std::vector<std::string>& arguments);

// Whether a user manager answers at all: systemctl's own answer to a
// harmless question.
ManagerAnswer UserManagerAnswers();

// "Name=value" lines of `systemctl show` as a map; lines without '=' are skipped.
std::map<std::string, std::string> ShownProperties(const std::string& output);

}  // namespace jdsales::schedule
