// The Chinese words the history window tells the watch in: its alerts, the
// schedule's state and the outcome of switching it, and why a work-chat bot's
// URL or message was refused. UTF-8, as GTK takes them.
#pragma once

#include <string>

#include "history/alert.h"
#include "schedule/schedule.h"
#include "schedule/timer_switch.h"
#include "watch/webhook.h"

namespace jdsales {

// One alert as a row of the recent alerts' list.
struct AlertLine {
  std::string time;     // local time
  std::string product;  // "名称 (SKU)" or the SKU; empty for a run's alert
  std::string change;   // "120 → 300"; empty for a run's alert
  std::string percent;  // "+150.0%"; empty for a run's alert
  std::string words;    // what happened
};
AlertLine AlertLineOf(const history::Alert& alert);

// "每天 08:30", "每6小时", "关闭".
std::string ScheduleChoiceText(const schedule::Schedule& schedule);

// Whether the user's service manager cannot be reached at all here, so the
// timer has to be set up by hand.
bool NeedsManualSetUp(schedule::ManagerFailure failure);
// Where the manual way is told.
std::string ManualSetUpText();

// The chosen schedule, the next run and how the last one went.
std::string ScheduleStateText(const schedule::ScheduleState& state);

// The outcome of turning the schedule on (to `chosen`) or off.
std::string SwitchResultText(const schedule::SwitchResult& result, const schedule::Schedule& chosen);

// Why a bot's URL is refused; empty for kNone.
std::string UrlProblemText(watch::UrlProblem problem);

// How a test message to the bot went.
std::string SendResultText(const watch::SendResult& result);

}  // namespace jdsales
