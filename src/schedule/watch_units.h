// The systemd user units that run the watch list by themselves: a oneshot
// service that runs `jdsales-cli watch --notify` and a timer that starts it.
#pragma once

#include <string>
#include <string_view>

#include "schedule/schedule.h"

namespace jdsales::schedule {

inline constexpr const char* kServiceUnitName = "jdsales-watch.service";
inline constexpr const char* kTimerUnitName = "jdsales-watch.timer";

enum class UnitError {
  kNone,
  kProgramPathNotAbsolute,
  kProgramPathUnusable,  // holds what systemd refuses in a command's name
                         // (quotes, backslashes) or a line break
  kOff,                  // an off schedule has no units
};

struct WatchUnits {
  UnitError error = UnitError::kNone;
  std::string service;
  std::string timer;
};

// The unit files' texts for the command-line tool at `programPath`. The
// timer is Persistent, so a run missed while the machine was off happens at
// the next start, and it carries the schedule's words on a comment line so
// that ScheduleOfTimer reads back what was chosen.
WatchUnits WatchUnitTexts(const std::string& programPath, const Schedule& schedule);

// The schedule a timer text made by WatchUnitTexts stands for; off when the
// text is not one of ours.
Schedule ScheduleOfTimer(std::string_view timerText);

}  // namespace jdsales::schedule
