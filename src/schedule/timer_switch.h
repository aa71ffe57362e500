// Turns the watch list's timer on and off and reads back its state: the unit
// files in the user's systemd folder and the user manager's view of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "schedule/schedule.h"
#include "schedule/user_manager.h"

namespace jdsales::schedule {

// "$XDG_CONFIG_HOME/systemd/user/" when that is an absolute path, else
// "$HOME/.config/systemd/user/" when HOME is; empty when neither is.
std::string UserUnitFolderFor(const char* xdgConfigHome, const char* home);
// The same for this process's environment.
std::string UserUnitFolder();

enum class SwitchFailure {
  kNone,
  kNoUnitFolder,    // no usable configuration folder
  kBadProgramPath,  // the command-line tool's path cannot stand in a unit
  kWriteFailed,     // a unit file could not be written or removed
  kManagerFailed,   // see `manager`
};

struct SwitchResult {
  SwitchFailure failure = SwitchFailure::kNone;
  ManagerAnswer manager;  // with kManagerFailed: what the manager said
};

// Writes the units for `schedule` and enables the timer. Nothing is written
// when no user manager answers; a timer the manager refuses is removed again.
SwitchResult TurnScheduleOn(const std::string& unitFolder, const std::string& programPath, const Schedule& schedule);

// Disables the timer and removes both units. The files go even when no
// manager answers (then nothing runs them); the result says so.
SwitchResult TurnScheduleOff(const std::string& unitFolder);

struct ScheduleState {
  Schedule chosen;  // from the timer file; off when there is none
  ManagerFailure manager = ManagerFailure::kNone;
  std::optional<int64_t> nextRunSeconds;  // Unix time of the next start
  std::optional<int64_t> lastRunSeconds;  // Unix time the last run ended
  std::string lastResult;                 // systemd's word: "success", "exit-code", …
  std::optional<int> lastExitStatus;
};

ScheduleState ReadScheduleState(const std::string& unitFolder);

}  // namespace jdsales::schedule
