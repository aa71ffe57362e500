/*
 * Tests the way from typed words to a Schedule and back, and the calendar text made from a
 * Schedule. The first test parses word lists, compares error and value, and turns the accepted
 * ones back into words. The second passes CalendarExpression's text through the shell to the
 * program named by JDSALES_SYSTEMD_ANALYZE, so it needs a working systemd-analyze and grep.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "schedule/schedule.h"
#include "schedule_fixture.h"

namespace jdsales::schedule {
namespace {

TEST(ScheduleWordsTest, ReadsWhatSellersTypeAndRefusesTheRest) {
  struct Case {
    std::vector<std::string> words;
    WordsError error;
    // A refused line must give the default schedule: the rows with an error expect {}, not a
    // half-filled value such as hour 24.
    Schedule schedule;
    // Compared for accepted rows alone. It is the one spelling ScheduleWords gives, so 7:05 comes
    // back as 07:05, and 12 as 12h.
    const char* wordsBack = "";
  } cases[] = {
      {{"off"}, WordsError::kNone, {}, "off"},
      {{"daily", "08:30"}, WordsError::kNone, {Repeat::kDaily, 8, 30}, "daily 08:30"},
      {{"daily", "7:05"}, WordsError::kNone, {Repeat::kDaily, 7, 5}, "daily 07:05"},
      {{"daily", "0:00"}, WordsError::kNone, {Repeat::kDaily, 0, 0}, "daily 00:00"},
      {{"daily", "23:59"}, WordsError::kNone, {Repeat::kDaily, 23, 59}, "daily 23:59"},
      {{"every", "6h"}, WordsError::kNone, {Repeat::kEveryHours, 0, 0, 6}, "every 6h"},
      {{"every", "12"}, WordsError::kNone, {Repeat::kEveryHours, 0, 0, 12}, "every 12h"},
      {{"every", "1H"}, WordsError::kNone, {Repeat::kEveryHours, 0, 0, 1}, "every 1h"},
      {{"daily", "24:00"}, WordsError::kBadTime, {}},
      {{"daily", "8:5"}, WordsError::kBadTime, {}},
      {{"daily", "08:30:00"}, WordsError::kBadTime, {}},
      {{"daily", "+8:30"}, WordsError::kBadTime, {}},
      {{"daily"}, WordsError::kBadTime, {}},
      // Steps that do not divide a day would put two runs close at midnight.
      {{"every", "5h"}, WordsError::kBadHours, {}},
      {{"every", "24h"}, WordsError::kBadHours, {}},
      {{"every", "0h"}, WordsError::kBadHours, {}},
      {{"every", "-1h"}, WordsError::kBadHours, {}},
      {{"every", "h"}, WordsError::kBadHours, {}},
      {{"weekly", "mon"}, WordsError::kUnknownRepeat, {}},
      {{}, WordsError::kUnknownRepeat, {}},
      {{"off", "now"}, WordsError::kExtraWords, {}},
      {{"daily", "08:30", "x"}, WordsError::kExtraWords, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const ParsedSchedule parsed = ParseScheduleWords(c.words);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.schedule, c.schedule);
    if (c.error == WordsError::kNone) {
      EXPECT_EQ(ScheduleWords(parsed.schedule), c.wordsBack);
    }
  }
}

// systemd itself reads every calendar expression the schedules give, in the
// form it would normalise them to.
TEST(ScheduleWordsTest, SystemdReadsEveryCalendarExpression) {
  std::vector<Schedule> schedules{{Repeat::kDaily, 8, 30}, {Repeat::kDaily, 0, 0}, {Repeat::kDaily, 23, 59}};
  for (const int hours : kHourSteps) schedules.push_back({Repeat::kEveryHours, 0, 0, hours});
  for (const Schedule& schedule : schedules) {
    const std::string expression = CalendarExpression(schedule);
    SCOPED_TRACE(expression);
    // The exit status of the pipeline is grep's. With -x and -F it is 0 only if a whole output
    // line equals the text literally, so an expression that systemd accepts but would rewrite
    // fails as well.
    const std::string command = std::string(JDSALES_SYSTEMD_ANALYZE) + " calendar " + test::ShellQuoted(expression) +
                                " | grep -qxF " + test::ShellQuoted("Normalized form: " + expression);
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  // The default schedule means off and has no calendar time.
  EXPECT_EQ(CalendarExpression(Schedule{}), "");
}

}  // namespace
}  // namespace jdsales::schedule
