// jdsales-cli's commands over a given environment, so tests run them in
// process against loopback servers.
#pragma once

#include <atomic>
#include <chrono>
#include <ostream>
#include <span>
#include <string>

#include "platform/data_folder.h"
#include "platform/settings.h"

namespace jdsales::cli {

enum ExitStatus : int {
  kAllSucceeded = 0,
  kSomeFailed = 1,  // also: the export failed, or standard output was closed
  kUsageError = 2,
  kLoginExpired = 3,
  // A run stopped by a signal (SIGINT, SIGTERM, SIGHUP) exits with 128 +
  // its number.
};

struct CliEnvironment {
  Settings settings;
  std::string dataFolder;         // ends in "/"; empty when it cannot be used
  std::string dataFolderProblem;  // why not (English)
  std::string version;            // printed by --version
  std::ostream* out = nullptr;    // results
  std::ostream* err = nullptr;    // messages and the progress line
  bool showProgress = false;      // true when `err` is a terminal
  // Set (to the signal's number) when the user asks the run to stop; the
  // run then ends early with ExitStatusForSignal of it. Null: never. A
  // write to `out` that fails ends the run early the same way, with
  // kSomeFailed.
  const std::atomic<int>* interrupt = nullptr;

  std::string appId;              // the desktop entry's id, for the notifications' icon
  std::string programPath;        // this program, absolute: what the schedule's timer runs
  std::string windowProgramPath;  // the window program, started from the expired-login notification
  std::string unitFolder;         // the user's systemd unit folder; empty when there is none
  // How long a watch run waits for another run of queries to end before it
  // skips, and how long a run waits for a click on its expired-login
  // notification.
  std::chrono::milliseconds runLockWait = std::chrono::minutes(15);
  std::chrono::milliseconds loginClickWait = std::chrono::minutes(30);
};

// Runs the command in `args` (the arguments after the program name) and
// returns the exit status.
int RunCli(std::span<const std::string> args, const CliEnvironment& env);

}  // namespace jdsales::cli
