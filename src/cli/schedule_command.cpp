/*
 * Turns the watch list's timer on or off and prints how it stands. A command that changes
 * something goes through the switch first and then through the same display as a plain query, so
 * what is printed is the state read back, not the request repeated. A failed switch ends the
 * command before that display. Results go to the environment's output as tab-separated lines,
 * while reasons for failure go to its error stream.
 */
#include "cli/schedule_command.h"

#include "cli/local_time.h"
#include "cli/shown_text.h"
#include "schedule/timer_switch.h"

namespace jdsales::cli {
namespace {

constexpr const char* kManualWay =
    "see the README's section 定时查询（手动设置） for setting up the timer by hand (README: 定时查询（手动设置）)";

// The reason in words, without what the manager itself printed; Switched appends that. kNone gives
// an empty text, so callers ask only after a failure.
std::string ManagerText(schedule::ManagerFailure failure) {
  switch (failure) {
    case schedule::ManagerFailure::kNoSystemctl:
      return "没有 systemctl，无法设置定时查询 (systemctl is not installed or cannot start)";
    case schedule::ManagerFailure::kNoUserManager:
      return "没有可用的 systemd 用户会话，无法设置定时查询 (no systemd user session answers: log in to a "
             "desktop session, or enable lingering with loginctl enable-linger)";
    case schedule::ManagerFailure::kRefused:
      return "systemd 拒绝了这个定时器 (the user manager refused the timer)";
    case schedule::ManagerFailure::kTimedOut:
      return "systemd 没有及时回答 (the user manager did not answer in time)";
    case schedule::ManagerFailure::kNone:
      break;
  }
  return {};
}

// Hours and minutes are padded to two digits: hour 8 and minute 5 give "daily at 08:05". kOff
// leaves the switch and takes the last return.
std::string ScheduleText(const schedule::Schedule& chosen) {
  char text[64];
  switch (chosen.repeat) {
    case schedule::Repeat::kDaily:
      std::snprintf(text, sizeof text, "每天 %02d:%02d (daily at %02d:%02d)", chosen.hour, chosen.minute, chosen.hour,
                    chosen.minute);
      return text;
    case schedule::Repeat::kEveryHours:
      std::snprintf(text, sizeof text, "每 %d 小时 (every %d hours)", chosen.everyHours, chosen.everyHours);
      return text;
    case schedule::Repeat::kOff:
      break;
  }
  return "关闭 (off)";
}

// systemd's Result of the last run, in words.
std::string LastRunText(const schedule::ScheduleState& state) {
  // Dereferenced without a test: the caller must have checked that lastRunSeconds is set.
  std::string text = LocalTimeText(*state.lastRunSeconds) + " ";
  if (state.lastResult == "success") return text + "成功 (succeeded)";
  // The timer runs this same program, so its exit status is read with ExitStatus: 1 means some
  // queries failed and 3 an expired login. Another value, such as 2, is printed as a number.
  if (state.lastResult == "exit-code" && state.lastExitStatus) {
    switch (*state.lastExitStatus) {
      case kSomeFailed:
        return text + "有查询失败 (some queries failed)";
      case kLoginExpired:
        return text + "登录已过期 (the login has expired)";
      default:
        return text + "失败，退出状态 " + std::to_string(*state.lastExitStatus) + " (failed with exit status " +
               std::to_string(*state.lastExitStatus) + ")";
    }
  }
  // Every other result keeps systemd's own word in the brackets, and so does "exit-code" when no
  // status came with it.
  return text + "失败 (" + state.lastResult + ")";
}

class ScheduleRunner {
 public:
  explicit ScheduleRunner(const CliEnvironment& env) : env_(env), out_(*env.out) {}

  int Run(const CommandLine& command) {
    if (!command.showSchedule) {
      const schedule::SwitchResult result =
          command.schedule.repeat == schedule::Repeat::kOff
              ? schedule::TurnScheduleOff(env_.unitFolder)
              : schedule::TurnScheduleOn(env_.unitFolder, env_.programPath, command.schedule);
      if (!Switched(result, command.schedule.repeat == schedule::Repeat::kOff)) return kSomeFailed;
    }
    return ShowState();
  }

 private:
  // The text can hold a path or the manager's output. ShownOnTerminal turns line breaks in it into
  // spaces, so each message stays on one line.
  void Say(const std::string& text) { *env_.err << "jdsales-cli: " << ShownOnTerminal(text) << '\n' << std::flush; }

  bool Switched(const schedule::SwitchResult& result, bool turningOff) {
    switch (result.failure) {
      case schedule::SwitchFailure::kNone:
        return true;
      case schedule::SwitchFailure::kNoUnitFolder:
        Say("neither XDG_CONFIG_HOME nor HOME names a folder for the timer's files");
        return false;
      case schedule::SwitchFailure::kBadProgramPath:
        Say("this program's path (" + env_.programPath + ") cannot stand in a systemd unit");
        return false;
      case schedule::SwitchFailure::kWriteFailed:
        Say("the timer's files in " + env_.unitFolder + " could not be written or removed");
        return false;
      case schedule::SwitchFailure::kManagerFailed:
        break;
    }
    // Only kManagerFailed gets this far; the other failures have returned with their own message.
    std::string text = ManagerText(result.manager.failure);
    if (!result.manager.output.empty()) text += ": " + result.manager.output;
    if (turningOff) text += "; the timer's files were removed, so nothing runs them";
    Say(text);
    // Setting up by hand helps only someone who wanted the timer on.
    if (!turningOff) Say(kManualWay);
    // Off is off once the files are gone, whatever the manager said.
    return turningOff && result.manager.failure != schedule::ManagerFailure::kRefused;
  }

  int ShowState() {
    const schedule::ScheduleState state = schedule::ReadScheduleState(env_.unitFolder);
    out_ << "定时查询 (schedule)\t" << ScheduleText(state.chosen) << '\n';
    if (state.manager != schedule::ManagerFailure::kNone) {
      // Flushed before Say writes to the other stream, so that the schedule line comes first when
      // both reach the same terminal.
      out_ << std::flush;
      Say(ManagerText(state.manager));
      Say(kManualWay);
      // When the schedule is off there is no timer that needs the manager, so its absence is no
      // failure. With a schedule chosen, the same absence gives kSomeFailed.
      return state.chosen.repeat == schedule::Repeat::kOff ? kAllSucceeded : kSomeFailed;
    }
    // Both times are optional, and a line is left out when its time is not known.
    if (state.nextRunSeconds) out_ << "下次运行 (next run)\t" << LocalTimeText(*state.nextRunSeconds) << '\n';
    if (state.lastRunSeconds) out_ << "上次运行 (last run)\t" << LastRunText(state) << '\n';
    out_ << std::flush;
    return kAllSucceeded;
  }

  const CliEnvironment& env_;
  std::ostream& out_;
};

}  // namespace

int RunScheduleCommand(const CommandLine& command, const CliEnvironment& env) {
  ScheduleRunner runner(env);
  return runner.Run(command);
}

}  // namespace jdsales::cli
