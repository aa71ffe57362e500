/*
 * Installs, removes and inspects the watch timer by combining unit files on disk with requests to
 * the user's systemd manager. The files hold what was chosen and the manager holds what is loaded,
 * so a change to the files is followed by daemon-reload to bring the two together. Switching on
 * probes the manager before writing and undoes its files on failure; switching off removes the
 * files whether or not the manager answers. Reading the state takes the schedule from the timer
 * file and the run times from the manager.
 */
#include "schedule/timer_switch.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>

#include "platform/files.h"
#include "schedule/watch_units.h"

namespace jdsales::schedule {
namespace {

// Unit files are a few hundred bytes; anything larger is not ours.
constexpr std::size_t kMaxUnitBytes = 16 * 1024;

// A file that is already absent counts as removed, so switching off twice succeeds.
bool RemoveIfThere(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

// The timer's result is stored first so that the service file is still tried when the timer's
// removal fails. `folder` must end in a slash, because the names are appended directly.
bool RemoveUnits(const std::string& folder) {
  const bool timerGone = RemoveIfThere(folder + kTimerUnitName);
  return RemoveIfThere(folder + kServiceUnitName) && timerGone;
}

SwitchResult Failed(SwitchFailure failure) {
  SwitchResult result;
  result.failure = failure;
  return result;
}

SwitchResult ManagerFailed(ManagerAnswer answer) { return {SwitchFailure::kManagerFailed, std::move(answer)}; }

// "@1734510600" as --timestamp=unix prints it; nothing for "n/a" or empty.
std::optional<int64_t> UnixSeconds(const std::map<std::string, std::string>& shown, const char* name) {
  const auto found = shown.find(name);
  if (found == shown.end() || found->second.size() < 2 || found->second[0] != '@') return std::nullopt;
  int64_t seconds = 0;
  const std::string& text = found->second;
  const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), seconds);
  // Trailing text, overflow and "@0" all give nothing, so a caller holding a value has a whole,
  // positive time.
  if (error != std::errc() || end != text.data() + text.size() || seconds <= 0) return std::nullopt;
  return seconds;
}

}  // namespace

std::string UserUnitFolderFor(const char* xdgConfigHome, const char* home) {
  // An unset, empty or relative XDG_CONFIG_HOME falls through to HOME. Both results end in the
  // slash that the unit names are appended to.
  if (xdgConfigHome && xdgConfigHome[0] == '/') return std::string(xdgConfigHome) + "/systemd/user/";
  if (home && home[0] == '/') return std::string(home) + "/.config/systemd/user/";
  return {};
}

std::string UserUnitFolder() { return UserUnitFolderFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")); }

SwitchResult TurnScheduleOn(const std::string& unitFolder, const std::string& programPath, const Schedule& schedule) {
  if (unitFolder.empty()) return Failed(SwitchFailure::kNoUnitFolder);
  const WatchUnits units = WatchUnitTexts(programPath, schedule);
  if (units.error != UnitError::kNone) return Failed(SwitchFailure::kBadProgramPath);
  // This is asked before the folder is touched, so a session without a manager leaves the disk as
  // it was.
  ManagerAnswer reachable = UserManagerAnswers();
  if (reachable.failure != ManagerFailure::kNone) return ManagerFailed(std::move(reachable));

  if (!MakePrivateFolder(unitFolder) || !WriteFileAtomically(unitFolder + kServiceUnitName, units.service) ||
      !WriteFileAtomically(unitFolder + kTimerUnitName, units.timer)) {
    RemoveUnits(unitFolder);
    return Failed(SwitchFailure::kWriteFailed);
  }
  // The manager must reread its unit files before it can enable what was just written. If the
  // reload fails, its answer moves into `enable`, so one variable carries the first failure to the
  // end.
  ManagerAnswer reload = AskUserManager({"daemon-reload"});
  ManagerAnswer enable =
      reload.failure == ManagerFailure::kNone ? AskUserManager({"enable", "--now", kTimerUnitName}) : std::move(reload);
  if (enable.failure == ManagerFailure::kNone) {
    // A timer that was already running keeps its old calendar until restarted.
    enable = AskUserManager({"restart", kTimerUnitName});
    if (enable.failure == ManagerFailure::kNone) return {};
  }
  RemoveUnits(unitFolder);
  // This second reload makes the manager drop the units just removed. Its answer is ignored so
  // that the caller gets the failure that caused the rollback.
  AskUserManager({"daemon-reload"});
  return ManagerFailed(std::move(enable));
}

SwitchResult TurnScheduleOff(const std::string& unitFolder) {
  if (unitFolder.empty()) return Failed(SwitchFailure::kNoUnitFolder);
  ManagerAnswer reachable = UserManagerAnswers();
  // Disabling comes before the removal, while the unit file is still there for systemctl to work
  // from. A refusal here does not stop the files from being removed.
  if (reachable.failure == ManagerFailure::kNone) AskUserManager({"disable", "--now", kTimerUnitName});
  // A file that cannot be removed outranks an unreachable manager in the result, since the
  // schedule is then still on disk.
  if (!RemoveUnits(unitFolder)) return Failed(SwitchFailure::kWriteFailed);
  if (reachable.failure != ManagerFailure::kNone) return ManagerFailed(std::move(reachable));
  ManagerAnswer reload = AskUserManager({"daemon-reload"});
  if (reload.failure != ManagerFailure::kNone) return ManagerFailed(std::move(reload));
  return {};
}

ScheduleState ReadScheduleState(const std::string& unitFolder) {
  ScheduleState state;
  if (!unitFolder.empty()) {
    const SavedFile timer = ReadSavedFile(unitFolder + kTimerUnitName, kMaxUnitBytes);
    // A timer file that cannot be read leaves `chosen` at its default, off. This part needs no
    // manager, so the choice is known even when the questions below fail.
    if (timer.status == SavedFileStatus::kRead) state.chosen = ScheduleOfTimer(timer.bytes);
  }
  const ManagerAnswer timerShown =
      AskUserManager({"show", kTimerUnitName, "--timestamp=unix", "--property=NextElapseUSecRealtime,LastTriggerUSec"});
  state.manager = timerShown.failure;
  if (timerShown.failure != ManagerFailure::kNone) return state;
  state.nextRunSeconds = UnixSeconds(ShownProperties(timerShown.output), "NextElapseUSecRealtime");

  const ManagerAnswer serviceShown = AskUserManager(
      {"show", kServiceUnitName, "--timestamp=unix", "--property=Result,ExecMainStatus,ExecMainExitTimestamp"});
  // The next start found above is kept when this question fails; only the last-run fields stay
  // unset.
  if (serviceShown.failure != ManagerFailure::kNone) return state;
  const auto shown = ShownProperties(serviceShown.output);
  state.lastRunSeconds = UnixSeconds(shown, "ExecMainExitTimestamp");
  // systemd shows Result=success and status 0 even for a service that has never run, so both are
  // taken only when there is an exit time.
  if (state.lastRunSeconds) {
    state.lastResult = shown.count("Result") ? shown.at("Result") : "";
    int status = 0;
    const std::string& text = shown.count("ExecMainStatus") ? shown.at("ExecMainStatus") : "";
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), status);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) state.lastExitStatus = status;
  }
  return state;
}

}  // namespace jdsales::schedule
