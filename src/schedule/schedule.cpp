/*
 * Converts a schedule between typed words, the Schedule struct and systemd's calendar text.
 * ParseScheduleWords picks a reader by the first word, and ReadDaily and ReadEvery range-check
 * their argument through ReadNumber. The two formatters check no ranges and print the fields as
 * they stand, so a Schedule built by hand must already be valid.
 */
#include "schedule/schedule.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace jdsales::schedule {
namespace {

// `value` may already be overwritten when this returns false; both readers then drop it by
// returning Failed.
bool ReadNumber(std::string_view text, int low, int high, int& value) {
  if (text.empty() || text.size() > 2) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

ParsedSchedule Failed(WordsError error) { return ParsedSchedule{error, {}}; }

ParsedSchedule ReadDaily(std::string_view time) {
  const std::size_t colon = time.find(':');
  Schedule daily{Repeat::kDaily};
  // The colon and two minute characters must make three: "8:05" gives 4 - 1 = 3 and passes, "8:5"
  // gives 2 and fails.
  if (colon == std::string_view::npos || time.size() - colon != 3 ||
      !ReadNumber(time.substr(0, colon), 0, 23, daily.hour) || !ReadNumber(time.substr(colon + 1), 0, 59, daily.minute))
    return Failed(WordsError::kBadTime);
  return {WordsError::kNone, daily};
}

ParsedSchedule ReadEvery(std::string_view hours) {
  if (!hours.empty() && (hours.back() == 'h' || hours.back() == 'H')) hours.remove_suffix(1);
  Schedule every{Repeat::kEveryHours};
  // The step list decides, not the range alone: "5" and "24" pass ReadNumber but are no steps, so
  // they end as kBadHours.
  if (!ReadNumber(hours, 1, 24, every.everyHours) ||
      std::find(std::begin(kHourSteps), std::end(kHourSteps), every.everyHours) == std::end(kHourSteps))
    return Failed(WordsError::kBadHours);
  return {WordsError::kNone, every};
}

}  // namespace

ParsedSchedule ParseScheduleWords(std::span<const std::string> words) {
  if (words.empty()) return Failed(WordsError::kUnknownRepeat);
  const std::string& repeat = words[0];
  const std::size_t wanted = repeat == "off" ? 1 : 2;
  if (repeat != "off" && repeat != "daily" && repeat != "every") return Failed(WordsError::kUnknownRepeat);
  // Surplus words are reported before a bad or absent argument: "daily 99 x" is kExtraWords, while
  // "daily" alone reaches kBadTime below.
  if (words.size() > wanted) return Failed(WordsError::kExtraWords);
  if (repeat == "off") return {WordsError::kNone, Schedule{}};
  if (words.size() < 2) return Failed(repeat == "daily" ? WordsError::kBadTime : WordsError::kBadHours);
  return repeat == "daily" ? ReadDaily(words[1]) : ReadEvery(words[1]);
}

std::string ScheduleWords(const Schedule& schedule) {
  char text[32];
  switch (schedule.repeat) {
    case Repeat::kDaily:
      std::snprintf(text, sizeof text, "daily %02d:%02d", schedule.hour, schedule.minute);
      return text;
    case Repeat::kEveryHours:
      std::snprintf(text, sizeof text, "every %dh", schedule.everyHours);
      return text;
    case Repeat::kOff:
      break;
  }
  return "off";
}

std::string CalendarExpression(const Schedule& schedule) {
  char text[32];
  switch (schedule.repeat) {
    case Repeat::kDaily:
      std::snprintf(text, sizeof text, "*-*-* %02d:%02d:00", schedule.hour, schedule.minute);
      return text;
    case Repeat::kEveryHours:
      // "00/6" counts from midnight, giving runs at 0, 6, 12 and 18 o'clock.
      std::snprintf(text, sizeof text, "*-*-* 00/%d:00:00", schedule.everyHours);
      return text;
    case Repeat::kOff:
      break;
  }
  return {};
}

}  // namespace jdsales::schedule
