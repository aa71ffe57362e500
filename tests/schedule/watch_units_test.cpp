/*
 * Checks the service and timer texts that WatchUnitTexts makes from a program path and a schedule.
 * Usable paths are judged by running systemd's verify on the written files, unusable ones by their
 * error and empty texts. The last test goes the other way and reads the schedule back out of a
 * timer text.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "schedule/watch_units.h"
#include "schedule_fixture.h"

namespace jdsales::schedule {
namespace {

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// systemd reads it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The units for a tool installed under an awkward folder name pass systemd's
// own check, which also finds the program at exactly the path given (it
// says "not executable" for any other).
TEST(WatchUnitsTest, SystemdVerifiesTheUnitsWhereverTheToolIsInstalled) {
  // In a unit's command line a space separates arguments, % starts a specifier and $ a variable,
  // so each name breaks a path that is written out unescaped.
  for (const char* folder : {"bin", "my tools", "100% sure", "cost$5", "商品 工具"}) {
    SCOPED_TRACE(folder);
    test::TempFolder temp;
    const std::string programFolder = temp.path() + folder;
    std::filesystem::create_directories(programFolder);
    const std::string program = programFolder + "/jdsales-cli";
    std::filesystem::copy_file("/bin/true", program);
    chmod(program.c_str(), 0755);

    const WatchUnits units = WatchUnitTexts(program, Schedule{Repeat::kDaily, 8, 30});
    ASSERT_EQ(units.error, UnitError::kNone);
    Write(temp.path() + kServiceUnitName, units.service);
    Write(temp.path() + kTimerUnitName, units.timer);
    // Both units are named in one call, so the timer is checked together with the service it
    // starts.
    const std::string command = "cd " + test::ShellQuoted(temp.path()) + " && " + JDSALES_SYSTEMD_ANALYZE +
                                " verify --man=no ./" + kServiceUnitName + " ./" + kTimerUnitName;
    EXPECT_EQ(std::system(command.c_str()), 0) << units.service << units.timer;
    EXPECT_NE(units.service.find(" watch --notify\n"), std::string::npos);
    // Persistent=true makes systemd catch up on a run that was missed while the machine was off.
    EXPECT_NE(units.timer.find("\nPersistent=true\n"), std::string::npos);
  }
}

TEST(WatchUnitsTest, APathThatCannotStandInAUnitIsRefused) {
  const struct {
    const char* path;
    UnitError error;
  } cases[] = {
      {"jdsales-cli", UnitError::kProgramPathNotAbsolute},
      {"", UnitError::kProgramPathNotAbsolute},
      {"/opt/x\n[Service]\nExecStartPre=/bin/rm/jdsales-cli", UnitError::kProgramPathUnusable},
      {"/opt/a\"b/jdsales-cli", UnitError::kProgramPathUnusable},
      {"/opt/a\\b/jdsales-cli", UnitError::kProgramPathUnusable},
      {"/opt/it's/jdsales-cli", UnitError::kProgramPathUnusable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const WatchUnits units = WatchUnitTexts(c.path, Schedule{Repeat::kEveryHours, 0, 0, 6});
    EXPECT_EQ(units.error, c.error);
    // Neither text is filled on an error, so a caller cannot end up with half a pair.
    EXPECT_TRUE(units.service.empty() && units.timer.empty());
  }
  // A good path is not enough: an off schedule has no timer to write and gets its own error.
  EXPECT_EQ(WatchUnitTexts("/usr/bin/jdsales-cli", Schedule{}).error, UnitError::kOff);
}

TEST(WatchUnitsTest, TheTimerTellsWhichScheduleItWasWrittenFor) {
  for (const Schedule& schedule : {Schedule{Repeat::kDaily, 6, 5}, Schedule{Repeat::kEveryHours, 0, 0, 3}}) {
    EXPECT_EQ(ScheduleOfTimer(WatchUnitTexts("/usr/bin/jdsales-cli", schedule).timer), schedule);
  }
  // An empty text, a timer without the schedule comment and a comment with unknown words all read
  // as off.
  for (const char* foreign : {"", "[Timer]\nOnCalendar=daily\n", "# jdsales schedule: weekly\n[Timer]\n"}) {
    EXPECT_EQ(ScheduleOfTimer(foreign), Schedule{}) << foreign;
  }
}

}  // namespace
}  // namespace jdsales::schedule
