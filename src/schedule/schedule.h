// When the watch list runs by itself: never, every day at a time, or every
// few hours, and the words both programs use to set it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace jdsales::schedule {

enum class Repeat { kOff, kDaily, kEveryHours };

struct Schedule {
  Repeat repeat = Repeat::kOff;
  int hour = 0;        // kDaily: 0..23, local time
  int minute = 0;      // kDaily: 0..59
  int everyHours = 0;  // kEveryHours: one of kHourSteps

  bool operator==(const Schedule&) const = default;
};

// The steps "every N hours" takes: those that divide a day, so that the runs
// stand the same distance apart across midnight.
inline constexpr int kHourSteps[] = {1, 2, 3, 4, 6, 8, 12};

enum class WordsError { kNone, kUnknownRepeat, kBadTime, kBadHours, kExtraWords };

struct ParsedSchedule {
  WordsError error = WordsError::kNone;
  Schedule schedule;
};

// Reads "off", "daily HH:MM" (or H:MM) and "every Nh" (or "every N").
ParsedSchedule ParseScheduleWords(std::span<const std::string> words);

// The same words back, as ParseScheduleWords reads them: "daily 08:30".
std::string ScheduleWords(const Schedule& schedule);

// systemd's calendar expression for the schedule: "*-*-* 08:30:00" or
// "*-*-* 00/6:00:00". Empty for kOff.
std::string CalendarExpression(const Schedule& schedule);

}  // namespace jdsales::schedule
