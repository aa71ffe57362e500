/*
 * Collects what a watch run has to report and delivers it. The constructor must run before the run
 * stores its figures, because it remembers the newest alert's id; Finish later reads whatever has
 * a place after it. Finish first adds the run's own alert, then sends the desktop summary, then
 * the work-chat message, and last the login notice that may wait for a click. A delivery that
 * fails is said and does not stop the ones after it.
 */
#include "cli/watch_alerts.h"

#include <vector>

#include "platform/data_folder.h"
#include "watch/alert_text.h"
#include "watch/desktop_notifier.h"
#include "watch/webhook.h"

namespace jdsales::cli {
namespace {

std::string NotifyFailureText(const watch::NotifyResult& result) {
  switch (result.failure) {
    case watch::NotifyFailure::kNoSessionBus:
      return "no desktop session bus answers (" + result.detail + ")";
    case watch::NotifyFailure::kNoService:
      return "the desktop has no notification service";
    case watch::NotifyFailure::kRefused:
      return "the notification service refused it (" + result.detail + ")";
    case watch::NotifyFailure::kNone:
      break;
  }
  return {};
}

// Result details are added only where they explain the failure; for a redirect or an HTTP error
// the status number does. kNone gives an empty text.
std::string SendFailureText(const watch::SendResult& result) {
  switch (result.failure) {
    case watch::SendFailure::kBadUrl:
      return "the saved URL is not a usable https URL";
    case watch::SendFailure::kNoReply:
      return "no reply (" + result.detail + ")";
    case watch::SendFailure::kRedirected:
      return "the bot's address answered with a redirect (" + std::to_string(result.status) + "), not followed";
    case watch::SendFailure::kHttpStatus:
      return "the bot's address answered HTTP " + std::to_string(result.status);
    case watch::SendFailure::kRejected:
      return "the bot refused the message: " + result.detail;
    case watch::SendFailure::kNone:
      break;
  }
  return {};
}

}  // namespace

// Doubling the failures avoids a rounded division: 3 of 5 counts, since 6 > 5, but 2 of 4 does
// not. A run that sent nothing is not judged as failed.
bool MostlyFailed(const WatchTally& tally) { return tally.sent > 0 && tally.failed * 2 > tally.sent; }

WatchAlerts::WatchAlerts(history::HistoryStore& store, const CliEnvironment& env, Say say)
    : store_(store), env_(env), say_(std::move(say)) {
  const history::Result<int64_t> last = store_.LastAlertId();
  // An unreadable id is remembered as unknown. Finish then tells nobody, as it could not separate
  // this run's alerts from older ones.
  startKnown_ = !last.error;
  startId_ = last.value;
}

void WatchAlerts::Add(history::AlertKind kind, std::string detail, const WatchTally& tally) {
  history::Alert alert;
  alert.kind = kind;
  alert.timeMs = history::NowUtcMs();
  alert.failedLines = static_cast<int64_t>(tally.failed);
  alert.totalLines = static_cast<int64_t>(tally.sent);
  alert.detail = std::move(detail);
  // A failure here is only said. The alert is then also absent from what Finish reads back and
  // summarises.
  if (const auto added = store_.AddAlert(alert); added.error)
    say_("the alert was not kept in the history: " + added.error.message);
}

void WatchAlerts::Finish(const WatchTally& tally, bool notify) {
  // At most one of the two is added: an expired login explains the failed lines, so they are not
  // reported again as an alert of their own.
  if (tally.loginExpired) {
    Add(history::AlertKind::kLoginExpired, {}, tally);
  } else if (!tally.stopped && MostlyFailed(tally)) {
    Add(history::AlertKind::kMostlyFailed, {}, tally);
  }
  if (!startKnown_) {
    say_("the run's alerts cannot be read from the history; nobody was told about them");
    return;
  }
  history::Result<std::vector<history::Alert>> alerts = store_.AlertsAfter(startId_);
  if (alerts.error) {
    say_("the run's alerts cannot be read from the history (" + alerts.error.message + "); nobody was told about them");
    return;
  }
  // Comes after the adding and reading, so a run without notifications still keeps its own alert
  // in the history and still says when the history cannot be read.
  if (!notify) return;

  const watch::AlertMessage summary = watch::RunAlertMessage(alerts.value);
  // Stays empty unless the login expired, and an empty message is skipped below.
  const watch::AlertMessage login = tally.loginExpired ? watch::LoginExpiredMessage() : watch::AlertMessage{};
  watch::DesktopNotifier notifier(env_.appId);
  if (!summary.empty()) {
    const watch::NotifyResult sent = notifier.Notify(summary);
    if (sent.failure != watch::NotifyFailure::kNone) say_("no desktop notification: " + NotifyFailureText(sent));
  }
  std::string chat;
  if (!login.empty()) chat = watch::ChatText(login);
  // One chat message carries both texts, with the login first and a blank line between them.
  if (!summary.empty()) chat += (chat.empty() ? "" : "\n\n") + watch::ChatText(summary);
  if (!chat.empty()) TellWorkChat(chat);
  // Last: the seller's click on it may come a good while later.
  if (!login.empty()) {
    // The wait for a click is limited by loginClickWait, and the interrupt flag is handed over so
    // that a stop signal can reach it.
    const auto notice = notifier.NotifyLoginExpired(login, env_.windowProgramPath, env_.loginClickWait, env_.interrupt);
    if (notice.sent.failure != watch::NotifyFailure::kNone)
      say_("no desktop notification: " + NotifyFailureText(notice.sent));
  }
}

void WatchAlerts::TellWorkChat(const std::string& text) {
  if (env_.dataFolder.empty()) return;
  const watch::ReadSetting read = watch::ReadWebhookSetting(DataFilePath(env_.dataFolder, kWebhookFileName));
  // No saved webhook means that no chat message is wanted, so nothing is said or noted.
  if (read.status == watch::SettingStatus::kMissing) return;
  // A webhook alert is not about query lines, so it is stored with both counts at 0 and its reason
  // in the detail. Finish has read its alerts by now, so this one does not appear in the messages
  // of the same run.
  WatchTally none;
  if (read.status != watch::SettingStatus::kRead) {
    const std::string why = "the work-chat setting " + std::string(kWebhookFileName) + " cannot be read";
    say_(why + "; no message was sent");
    Add(history::AlertKind::kWebhookFailed, why, none);
    return;
  }
  const watch::SendResult sent = watch::SendWebhook(read.setting, text);
  if (sent.ok()) return;
  const std::string why = SendFailureText(sent);
  say_("the work-chat message was not delivered: " + why);
  Add(history::AlertKind::kWebhookFailed, why, none);
}

}  // namespace jdsales::cli
