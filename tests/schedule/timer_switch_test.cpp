#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "schedule/timer_switch.h"
#include "schedule/watch_units.h"
#include "schedule_fixture.h"
#include "support/stand_in_systemctl.h"

namespace jdsales::schedule {
namespace {

class TimerSwitchTest : public ::testing::Test {
 protected:
  void Mode(const char* mode) { systemctl_.Mode(mode); }
  // The tests rely on this giving just the commands since the previous call, which is why some
  // calls below drop the result.
  std::vector<std::string> Calls() { return systemctl_.Calls(); }
  bool Exists(const char* unit) const { return std::filesystem::exists(units_ + unit); }

  // Declaration order matters here: systemctl_ is built from the path of standIn_, and units_ from
  // that of config_.
  test::TempFolder standIn_;
  ::jdsales::test::StandInSystemctl systemctl_{standIn_.path()};
  test::TempFolder config_;
  // The systemd/user part does not exist yet, so switching on has to create it.
  std::string units_ = config_.path() + "systemd/user/";
  std::string program_ = "/usr/bin/jdsales-cli";
};

TEST_F(TimerSwitchTest, TurningOnWritesPrivateUnitsAndEnablesTheTimer) {
  const Schedule daily{Repeat::kDaily, 8, 30};
  const SwitchResult on = TurnScheduleOn(units_, program_, daily);
  EXPECT_EQ(on.failure, SwitchFailure::kNone);
  // daemon-reload comes before enable so that the manager knows the new files. The restart is
  // needed because enable --now leaves a timer that is already running on its old calendar.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"show-environment", "daemon-reload", "enable --now jdsales-watch.timer",
                                               "restart jdsales-watch.timer"}));
  const WatchUnits expected = WatchUnitTexts(program_, daily);
  for (const auto& [unit, text] : {std::pair{kServiceUnitName, expected.service}, {kTimerUnitName, expected.timer}}) {
    EXPECT_EQ(test::ReadAll(units_ + unit), text);
    struct stat info {};
    ASSERT_EQ(stat((units_ + unit).c_str(), &info), 0);
    // The mask drops the file type bits. 0600 lets the owner alone read and write the units.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }

  const ScheduleState state = ReadScheduleState(units_);
  EXPECT_EQ(state.chosen, daily);
  // A last run that ended with exit status 3 is not a manager failure: the two are reported apart.
  EXPECT_EQ(state.manager, ManagerFailure::kNone);
  EXPECT_EQ(state.nextRunSeconds, 1766052000);
  EXPECT_EQ(state.lastRunSeconds, 1766030000);
  EXPECT_EQ(state.lastResult, "exit-code");
  EXPECT_EQ(state.lastExitStatus, 3);
  Calls();

  // A new choice replaces the old one's calendar at once.
  const Schedule every{Repeat::kEveryHours, 0, 0, 4};
  EXPECT_EQ(TurnScheduleOn(units_, program_, every).failure, SwitchFailure::kNone);
  EXPECT_EQ(ReadScheduleState(units_).chosen, every);
  Calls();

  EXPECT_EQ(TurnScheduleOff(units_).failure, SwitchFailure::kNone);
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"show-environment", "disable --now jdsales-watch.timer", "daemon-reload"}));
  EXPECT_FALSE(Exists(kServiceUnitName));
  EXPECT_FALSE(Exists(kTimerUnitName));
  // With the files gone the state reads as the default schedule, which means off.
  EXPECT_EQ(ReadScheduleState(units_).chosen, Schedule{});
}

TEST_F(TimerSwitchTest, WithoutAUserManagerNothingIsLeftHalfDone) {
  struct Case {
    const char* mode;
    ManagerFailure manager;
    // With nobus the first command already fails, so nothing follows it. With refuse the enable
    // fails after the units were loaded, and the second daemon-reload makes the manager forget
    // them once they are removed.
    std::vector<std::string> calls;
  } cases[] = {
      {"nobus", ManagerFailure::kNoUserManager, {"show-environment"}},
      {"refuse",
       ManagerFailure::kRefused,
       {"show-environment", "daemon-reload", "enable --now jdsales-watch.timer", "daemon-reload"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Mode(c.mode);
    const SwitchResult on = TurnScheduleOn(units_, program_, Schedule{Repeat::kEveryHours, 0, 0, 6});
    EXPECT_EQ(on.failure, SwitchFailure::kManagerFailed);
    EXPECT_EQ(on.manager.failure, c.manager);
    EXPECT_NE(on.manager.output.find("Failed to"), std::string::npos);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_FALSE(Exists(kServiceUnitName));
    EXPECT_FALSE(Exists(kTimerUnitName));
  }

  // Switching off without a manager still removes the files, and says that
  // the manager was not told.
  Mode("ok");
  // A working switch-on comes first so that the failing switch-off has files to remove.
  ASSERT_EQ(TurnScheduleOn(units_, program_, Schedule{Repeat::kDaily, 9, 0}).failure, SwitchFailure::kNone);
  Mode("nobus");
  const SwitchResult off = TurnScheduleOff(units_);
  EXPECT_EQ(off.failure, SwitchFailure::kManagerFailed);
  EXPECT_EQ(off.manager.failure, ManagerFailure::kNoUserManager);
  EXPECT_FALSE(Exists(kTimerUnitName));
  EXPECT_EQ(ReadScheduleState(units_).manager, ManagerFailure::kNoUserManager);
}

TEST_F(TimerSwitchTest, NoSystemctlAndNoFolderAreTheirOwnReasons) {
  test::TempFolder empty;
  // PATH now names an empty folder, so systemctl cannot be found by name.
  setenv("PATH", empty.path().c_str(), 1);
  const SwitchResult on = TurnScheduleOn(units_, program_, Schedule{Repeat::kDaily, 9, 0});
  EXPECT_EQ(on.manager.failure, ManagerFailure::kNoSystemctl);
  EXPECT_FALSE(Exists(kTimerUnitName));
  // PATH still lacks systemctl here, so these two results also show that a bad argument is
  // reported ahead of a missing systemctl.
  EXPECT_EQ(TurnScheduleOn("", program_, Schedule{Repeat::kDaily, 9, 0}).failure, SwitchFailure::kNoUnitFolder);
  EXPECT_EQ(TurnScheduleOn(units_, "relative/cli", Schedule{Repeat::kDaily, 9, 0}).failure,
            SwitchFailure::kBadProgramPath);
}

// The configuration folder counts only if it is absolute; otherwise .config under the home folder
// is used. Without an absolute home the result is empty, which TurnScheduleOn answers with
// kNoUnitFolder.
TEST(UserUnitFolderTest, FollowsTheXdgConfigRule) {
  EXPECT_EQ(UserUnitFolderFor("/x/config", "/home/u"), "/x/config/systemd/user/");
  EXPECT_EQ(UserUnitFolderFor("relative", "/home/u"), "/home/u/.config/systemd/user/");
  EXPECT_EQ(UserUnitFolderFor(nullptr, "/home/u"), "/home/u/.config/systemd/user/");
  EXPECT_EQ(UserUnitFolderFor(nullptr, "home"), "");
  EXPECT_EQ(UserUnitFolderFor(nullptr, nullptr), "");
}

}  // namespace
}  // namespace jdsales::schedule
