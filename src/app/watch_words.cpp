/*
 * Each function here takes a finished result and returns its words, touching no widget, file or
 * stored state. The public functions pick a sentence by the kind or failure they are handed and
 * fill it in through the small helpers, which format times, percentages and systemctl's output.
 * ManagerText serves both the state and the switch outcome, so an unreachable service manager is
 * worded alike in both places. An empty string means there is nothing to say.
 */
#include "app/watch_words.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "export/report_tables.h"

namespace jdsales {
namespace {

// Takes milliseconds since the system clock's epoch, as alerts carry them; the schedule's times
// are in seconds, so its callers multiply by 1000 first.
std::string TimeText(int64_t ms) {
  return LocalTimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
}

// %g drops trailing zeros, so a threshold of 30.0 reads "30%" and one of 12.5 reads "12.5%".
std::string PercentText(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%g%%", percent);
  return text;
}

std::string ChangeText(int64_t previous, int64_t latest) {
  const double change = history::ChangePercentOf(previous, latest);
  // Checked before formatting, as snprintf would print an infinite change as "+inf%". A finite one
  // carries its sign both ways: 120 to 300 gives "+150.0%", 300 to 120 gives "-60.0%".
  if (std::isinf(change)) return "从0起";
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f%%", change);
  return text;
}

// systemctl's first line: the rest is usually hints for an administrator.
std::string FirstLine(const std::string& output) {
  // Without a newline, find gives npos and substr takes the whole text. Empty output stays empty,
  // which ManagerText tests for.
  std::string line = output.substr(0, output.find('\n'));
  constexpr std::size_t kMost = 160;
  if (line.size() > kMost) line = line.substr(0, kMost) + "…";
  return line;
}

// Only a refusal quotes systemctl's own words, so it alone leaves the switch; the other failures
// have fixed sentences.
std::string ManagerText(const schedule::ManagerAnswer& answer) {
  switch (answer.failure) {
    case schedule::ManagerFailure::kNone:
      return {};
    case schedule::ManagerFailure::kNoSystemctl:
      return "这台电脑没有 systemctl，无法自动定时查询。" + ManualSetUpText();
    case schedule::ManagerFailure::kNoUserManager:
      return "没有可用的用户服务管理器（systemctl --user 无法连接），无法自动定时查询。" + ManualSetUpText();
    case schedule::ManagerFailure::kTimedOut:
      return "systemctl 没有及时回应，请稍后再试";
    case schedule::ManagerFailure::kRefused:
      break;
  }
  const std::string said = FirstLine(answer.output);
  return said.empty() ? "服务管理器拒绝了这个操作" : "服务管理器拒绝了这个操作：" + said;
}

// The results compared here are systemd's own names for how a service ended. One without a
// sentence, such as "oom-kill", is shown as it stands in the last line. A missing time means no
// run yet, and the result is then not looked at.
std::string LastRunText(const schedule::ScheduleState& state) {
  if (!state.lastRunSeconds) return "上次运行：还没有运行过";
  std::string text = "上次运行：" + TimeText(*state.lastRunSeconds * 1000) + "，";
  if (state.lastResult == "success") return text + "成功";
  if (state.lastResult == "exit-code")
    return text + "失败（退出码 " + std::to_string(state.lastExitStatus.value_or(-1)) + "）";
  if (state.lastResult == "timeout") return text + "超时未完成";
  if (state.lastResult == "signal" || state.lastResult == "core-dump") return text + "被中止";
  if (state.lastResult.empty()) return text + "结果不明";
  return text + "未成功（" + state.lastResult + "）";
}

}  // namespace

AlertLine AlertLineOf(const history::Alert& alert) {
  AlertLine line;
  line.time = TimeText(alert.timeMs);
  if (history::IsProductAlert(alert.kind)) {
    line.product = alert.name.empty() ? alert.sku : alert.name + " (" + alert.sku + ")";
    line.change = std::to_string(alert.previousFigure) + " → " + std::to_string(alert.latestFigure);
    line.percent = ChangeText(alert.previousFigure, alert.latestFigure);
  }
  switch (alert.kind) {
    case history::AlertKind::kRise:
      // The threshold is the one the alert carries, so the row does not follow later changes of
      // the setting.
      line.words = "月销上涨超过" + PercentText(alert.thresholdPercent);
      break;
    case history::AlertKind::kFall:
      line.words = "月销下降超过" + PercentText(alert.thresholdPercent);
      break;
    case history::AlertKind::kLoginExpired:
      line.words = "登录已过期：重新登录前月销不再更新";
      break;
    case history::AlertKind::kMostlyFailed:
      line.words = "一次查询的大部分商品失败：" + std::to_string(alert.failedLines) + "/" +
                   std::to_string(alert.totalLines) + "个没有结果";
      break;
    case history::AlertKind::kWebhookFailed:
      line.words = "工作群消息未发出" + (alert.detail.empty() ? std::string() : "：" + alert.detail);
      break;
    case history::AlertKind::kRunSkipped:
      line.words =
          "另一次查询正在进行，这次定时查询没有运行" + (alert.detail.empty() ? std::string() : "：" + alert.detail);
      break;
  }
  return line;
}

std::string ScheduleChoiceText(const schedule::Schedule& schedule) {
  char text[32];
  switch (schedule.repeat) {
    case schedule::Repeat::kDaily:
      // Both numbers are padded to two digits: hour 8 and minute 5 give "每天 08:05".
      std::snprintf(text, sizeof text, "每天 %02d:%02d", schedule.hour, schedule.minute);
      return text;
    case schedule::Repeat::kEveryHours:
      return "每" + std::to_string(schedule.everyHours) + "小时";
    case schedule::Repeat::kOff:
      break;
  }
  return "关闭";
}

// These are the two failures for which ManagerText points to the manual steps; change the two
// together, or the dialog and its words disagree.
bool NeedsManualSetUp(schedule::ManagerFailure failure) {
  return failure == schedule::ManagerFailure::kNoUserManager || failure == schedule::ManagerFailure::kNoSystemctl;
}

std::string ManualSetUpText() { return "可以按 README 中“定时查询（手动设置）”一节的步骤手动设置。"; }

std::string ScheduleStateText(const schedule::ScheduleState& state) {
  std::string text;
  if (state.chosen.repeat == schedule::Repeat::kOff) {
    text = "定时查询已关闭";
  } else {
    text = "定时查询：" + ScheduleChoiceText(state.chosen);
    if (state.nextRunSeconds) text += "\n下次运行：" + TimeText(*state.nextRunSeconds * 1000);
  }
  // A schedule that is on gets this line even before its first run; one that is off gets it only
  // if a run took place.
  if (state.lastRunSeconds || state.chosen.repeat != schedule::Repeat::kOff) text += "\n" + LastRunText(state);
  // The state holds the failure but no output, so an empty one is passed and a refusal is told
  // without a quotation.
  if (state.manager != schedule::ManagerFailure::kNone)
    text += "\n" + ManagerText(schedule::ManagerAnswer{state.manager, {}});
  return text;
}

std::string SwitchResultText(const schedule::SwitchResult& result, const schedule::Schedule& chosen) {
  // The same failure means different things by direction: a write failure is a file that could not
  // be written when turning on, and one that could not be deleted when turning off.
  const bool on = chosen.repeat != schedule::Repeat::kOff;
  switch (result.failure) {
    case schedule::SwitchFailure::kNone:
      return on ? "已开启定时查询：" + ScheduleChoiceText(chosen) : "已关闭定时查询";
    case schedule::SwitchFailure::kNoUnitFolder:
      return "找不到用户的配置文件夹（HOME 未设置），无法设置定时查询";
    case schedule::SwitchFailure::kBadProgramPath:
      return "命令行工具 jdsales-cli 的路径不能用于定时服务（路径须为绝对路径，且不含引号、反斜杠或换行）";
    case schedule::SwitchFailure::kWriteFailed:
      return on ? "无法写入定时服务的文件，定时查询未开启" : "无法删除定时服务的文件";
    case schedule::SwitchFailure::kManagerFailed:
      break;
  }
  const std::string why = ManagerText(result.manager);
  if (!on) return "定时服务的文件已删除，但" + why;
  return "定时查询未开启：" + why;
}

std::string UrlProblemText(watch::UrlProblem problem) {
  switch (problem) {
    case watch::UrlProblem::kNone:
      return {};
    case watch::UrlProblem::kNotHttps:
      return "网址必须以 https:// 开头：机器人的网址含有密钥，不能不加密发送";
    case watch::UrlProblem::kNoHost:
      return "网址里没有服务器地址";
    case watch::UrlProblem::kTooLong:
      return "网址太长：最多" + std::to_string(watch::kMaxWebhookUrlBytes) + "个字符";
    case watch::UrlProblem::kBadCharacters:
      return "网址含有空格、引号、控制字符或非英文字符";
  }
  return "网址无效";
}

std::string SendResultText(const watch::SendResult& result) {
  // The brackets are part of the detail, so an empty detail leaves no empty pair behind.
  const std::string detail = result.detail.empty() ? std::string() : "（" + FirstLine(result.detail) + "）";
  switch (result.failure) {
    case watch::SendFailure::kNone:
      return "测试消息已发出，请在工作群里查看";
    case watch::SendFailure::kBadUrl:
      return "测试消息未发出：网址无效";
    case watch::SendFailure::kNoReply:
      // Every branch of this inner switch returns, the default included, so control cannot run on
      // into the redirect case below.
      switch (result.http) {
        case HttpFailure::kTimeout:
        case HttpFailure::kDeadline:
        case HttpFailure::kTooSlow:
          return "测试消息未发出：机器人的服务器响应超时" + detail;
        case HttpFailure::kCertificate:
          return "测试消息未发出：服务器证书无效" + detail;
        case HttpFailure::kConnect:
          return "测试消息未发出：无法连接服务器，请检查网络和网址" + detail;
        default:
          return "测试消息未发出：网络请求失败" + detail;
      }
    case watch::SendFailure::kRedirected:
      return "测试消息未发出：服务器要求转到其他地址（" + std::to_string(result.status) + "），消息只发往设置的网址";
    case watch::SendFailure::kHttpStatus:
      return "测试消息未发出：服务器返回错误 " + std::to_string(result.status) + detail;
    case watch::SendFailure::kRejected:
      return "测试消息被机器人拒绝" + detail + "，请检查网址和消息格式";
  }
  return "测试消息未发出";
}

}  // namespace jdsales
