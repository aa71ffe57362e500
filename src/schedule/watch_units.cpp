#include "schedule/watch_units.h"

#include <vector>

namespace jdsales::schedule {
namespace {

constexpr std::string_view kScheduleMarker = "# jdsales schedule: ";

// A line break would end the ExecStart line; systemd refuses quotes of
// either kind and backslashes in a command's name.
bool UsableInExecStart(std::string_view path) {
  for (const unsigned char c : path)
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '\\') return false;
  return true;
}

// The program path as the first word of ExecStart: quoted for its spaces,
// with '%' doubled so that it is not read as a specifier. ('$' is taken
// literally in a command's name.)
std::string ExecWord(std::string_view path) {
  std::string word = "\"";
  for (const char c : path) {
    if (c == '%') word += c;
    word += c;
  }
  return word + "\"";
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find(' ', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

WatchUnits Refused(UnitError error) {
  WatchUnits units;
  units.error = error;
  return units;
}

}  // namespace

WatchUnits WatchUnitTexts(const std::string& programPath, const Schedule& schedule) {
  if (schedule.repeat == Repeat::kOff) return Refused(UnitError::kOff);
  if (programPath.empty() || programPath[0] != '/') return Refused(UnitError::kProgramPathNotAbsolute);
  if (!UsableInExecStart(programPath)) return Refused(UnitError::kProgramPathUnusable);
  WatchUnits units;
  units.service =
      "[Unit]\n"
      "Description=jdsales: query the watched products\n"
      "\n"
      "[Service]\n"
      "Type=oneshot\n"
      // The window a click on the expired-login notification starts must
      // outlive the run that started it.
      "KillMode=process\n"
      "ExecStart=" +
      ExecWord(programPath) + " watch --notify\n";
  units.timer = std::string(kScheduleMarker) + ScheduleWords(schedule) +
                "\n"
                "[Unit]\n"
                "Description=jdsales: when the watched products are queried\n"
                "\n"
                "[Timer]\n"
                "OnCalendar=" +
                CalendarExpression(schedule) +
                "\n"
                "Persistent=true\n"
                "Unit=" +
                kServiceUnitName +
                "\n"
                "\n"
                "[Install]\n"
                "WantedBy=timers.target\n";
  return units;
}

Schedule ScheduleOfTimer(std::string_view timerText) {
  if (!timerText.starts_with(kScheduleMarker)) return {};
  timerText.remove_prefix(kScheduleMarker.size());
  const std::vector<std::string> words = Words(timerText.substr(0, timerText.find('\n')));
  const ParsedSchedule parsed = ParseScheduleWords(words);
  return parsed.error == WordsError::kNone ? parsed.schedule : Schedule{};
}

}  // namespace jdsales::schedule
