/*
 * Carries out the commands that edit or list the watch's settings. Run refuses an unusable data
 * folder, then hands the command to one method, whose return value is the exit status. Watch list,
 * thresholds and alerts live in the history store, while the webhook has a file of its own in the
 * same folder. The threshold and webhook commands read their setting back after a change, so they
 * print what was kept. Fields are separated by tabs, and outside text is written through
 * WriteShown so that it cannot break them.
 */
#include "cli/setting_commands.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/input_lines.h"
#include "cli/local_time.h"
#include "cli/shown_text.h"
#include "history/history_store.h"
#include "platform/data_folder.h"
#include "platform/text.h"
#include "query/product_cell.h"
#include "watch/webhook.h"

namespace jdsales::cli {
namespace {

// Keeps references to the environment and its output, which must outlive it. The store is
// constructed even when the data folder is empty; Run turns that case away before a method uses
// the store.
class SettingRunner {
 public:
  explicit SettingRunner(const CliEnvironment& env)
      : env_(env), out_(*env.out), store_(DataFilePath(env.dataFolder, kHistoryFileName)) {}

  int Run(const CommandLine& command);

 private:
  void Say(const std::string& text) { *env_.err << "jdsales-cli: " << ShownOnTerminal(text) << '\n' << std::flush; }
  // Says the store's reason after what was being done, and returns the status so that callers can
  // end with it in one statement.
  int Failed(const std::string& doing, const history::Error& error) {
    Say(doing + ": " + error.message);
    return kSomeFailed;
  }
  // The SKU of an argument that is a SKU or a product link; empty when none.
  std::string SkuOf(const std::string& arg) const {
    // An argument that is not valid UTF-8 is taken as GBK. SkuOfLine works on GBK, so the text is
    // converted for it and the SKU found is converted back to UTF-8.
    const std::string utf8 = IsValidUtf8(arg) ? arg : GbkToUtf8(arg);
    return GbkToUtf8(SkuOfLine(Utf8ToGbk(utf8), env_.settings.productPageHost));
  }

  int ChangeWatchList(const CommandLine& command);
  int ListWatched();
  int Threshold(const CommandLine& command);
  int Webhook(const CommandLine& command);
  int ListAlerts();

  const CliEnvironment& env_;
  std::ostream& out_;
  history::HistoryStore store_;
};

// %g drops trailing zeros: 30 gives "30%" and 12.5 gives "12.5%". It keeps six significant digits.
std::string PercentText(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%g%%", percent);
  return text;
}

int SettingRunner::Run(const CommandLine& command) {
  // Every command here needs a file in the data folder, so this comes before the choice of method.
  if (env_.dataFolder.empty()) {
    Say("the data folder cannot be used (" + env_.dataFolderProblem + ")");
    return kSomeFailed;
  }
  switch (command.kind) {
    case CommandKind::kWatchAdd:
    case CommandKind::kWatchRemove:
      return ChangeWatchList(command);
    case CommandKind::kWatchList:
      return ListWatched();
    case CommandKind::kAlertThreshold:
      return Threshold(command);
    case CommandKind::kAlertWebhook:
      return Webhook(command);
    case CommandKind::kAlertList:
      return ListAlerts();
    default:
      break;
  }
  // Reached by a command kind that does not belong to this runner.
  return kUsageError;
}

// Every argument is looked at before anything changes: a list with a typo in
// it changes nothing.
int SettingRunner::ChangeWatchList(const CommandLine& command) {
  const bool watched = command.kind == CommandKind::kWatchAdd;
  std::vector<std::string> skus;
  for (const std::string& input : command.inputs) {
    skus.push_back(SkuOf(input));
    if (skus.back().empty()) {
      Say("no SKU found in '" + input + "'; the watch list was not changed");
      return kUsageError;
    }
  }
  // The SKUs are changed one by one. When the store fails at the third, the first two stay changed
  // and their lines have already been written.
  for (const std::string& sku : skus) {
    if (const history::Error error = store_.SetWatched(sku, watched))
      return Failed("the watch list was not changed for " + sku, error);
    out_ << sku << '\t' << (watched ? "关注 (watched)" : "不再关注 (not watched)") << '\n';
  }
  out_ << std::flush;
  return kAllSucceeded;
}

int SettingRunner::ListWatched() {
  history::Result<std::vector<history::ProductSummary>> products = store_.Products();
  if (products.error) return Failed("the watch list cannot be read", products.error);
  for (const history::ProductSummary& product : products.value) {
    if (!product.watched) continue;
    WriteShown(out_, product.sku);
    out_ << '\t';
    WriteShown(out_, product.name);
    // A missing figure or threshold leaves its field empty but keeps the tab, so each row has four
    // fields. A product without a figure and with a threshold of 20 ends in two tabs and "20%".
    out_ << '\t' << (product.latestFigure ? std::to_string(*product.latestFigure) : std::string()) << '\t'
         << (product.alertPercent ? PercentText(*product.alertPercent) : std::string()) << '\n';
  }
  out_ << std::flush;
  return kAllSucceeded;
}

// An empty command.sku means the default threshold; otherwise the argument must yield a SKU before
// anything is set. An action other than kSet and kUseDefault changes nothing and goes straight to
// the display.
int SettingRunner::Threshold(const CommandLine& command) {
  std::string sku;
  if (!command.sku.empty()) {
    sku = SkuOf(command.sku);
    if (sku.empty()) {
      Say("no SKU found in '" + command.sku + "'");
      return kUsageError;
    }
  }
  switch (command.action) {
    case SettingAction::kSet: {
      const history::Error error =
          sku.empty() ? store_.SetDefaultAlertPercent(command.percent) : store_.SetAlertPercent(sku, command.percent);
      if (error) return Failed("the threshold was not set", error);
      break;
    }
    case SettingAction::kUseDefault:
      // nullopt takes away the product's own percentage, so that the default applies to it again.
      if (const history::Error error = store_.SetAlertPercent(sku, std::nullopt))
        return Failed("the threshold was not set", error);
      break;
    default:
      break;
  }
  // Read after the change, so the line shows the stored default even when only one product's
  // threshold was set.
  const history::Result<double> fallback = store_.DefaultAlertPercent();
  if (fallback.error) return Failed("the threshold cannot be read", fallback.error);
  out_ << "默认阈值 (default threshold)\t" << PercentText(fallback.value) << '\n';
  if (!sku.empty()) {
    history::Result<std::vector<history::ProductSummary>> products = store_.Products(sku);
    if (products.error) return Failed("the threshold cannot be read", products.error);
    for (const history::ProductSummary& product : products.value) {
      // Only an exact match is printed, whatever else the store returns for this SKU. When there
      // is none, the output ends with the default's line.
      if (product.sku != sku) continue;
      out_ << sku << '\t' << (product.alertPercent ? PercentText(*product.alertPercent) : "默认 (default)") << '\n';
    }
  }
  out_ << std::flush;
  return kAllSucceeded;
}

// The URL carries the bot's key: shown without its path and query.
std::string ShownWebhook(const watch::WebhookSetting& setting) {
  // The search for the path starts after the three characters of "://", or it would stop at the
  // scheme's own slashes. With "https" and a host of 9 letters, hostStart is 5, the host begins at
  // 8 and the text is cut at 17.
  const std::size_t hostStart = setting.url.find("://");
  const std::size_t pathStart =
      hostStart == std::string::npos ? std::string::npos : setting.url.find('/', hostStart + 3);
  const std::string site = pathStart == std::string::npos ? setting.url : setting.url.substr(0, pathStart);
  return site + "/… (" + std::string(watch::WebhookFormatWord(setting.format)) + ")";
}

// Set and off change the file first; any other action only shows it. A failed change returns
// before the display.
int SettingRunner::Webhook(const CommandLine& command) {
  const std::string path = DataFilePath(env_.dataFolder, kWebhookFileName);
  switch (command.action) {
    case SettingAction::kSet:
      if (!watch::WriteWebhookSetting(path, command.webhook)) {
        Say("the webhook was not saved to " + path);
        return kSomeFailed;
      }
      break;
    case SettingAction::kOff:
      if (!watch::RemoveWebhookSetting(path)) {
        Say(path + " could not be removed; the webhook is still set");
        return kSomeFailed;
      }
      break;
    default:
      break;
  }
  // Also read after kOff, where kMissing is the expected answer and prints the setting as off.
  const watch::ReadSetting read = watch::ReadWebhookSetting(path);
  switch (read.status) {
    case watch::SettingStatus::kRead:
      out_ << "工作群机器人 (work-chat webhook)\t" << ShownWebhook(read.setting) << '\n' << std::flush;
      return kAllSucceeded;
    case watch::SettingStatus::kMissing:
      out_ << "工作群机器人 (work-chat webhook)\t未设置 (off)\n" << std::flush;
      return kAllSucceeded;
    default:
      break;
  }
  // A file that is there but cannot be read is told apart from a missing one, since the user may
  // believe the webhook is working.
  Say(path + " cannot be read; set the webhook again or turn it off");
  return kSomeFailed;
}

struct AlertWords {
  std::string kind;
  std::string detail;
};

AlertWords WordsOf(const history::Alert& alert) {
  // Called for a rise or a fall only; the other kinds of alert are not about a pair of figures.
  const auto figures = [&alert] {
    std::string text = std::to_string(alert.previousFigure) + " -> " + std::to_string(alert.latestFigure);
    const double change = history::ChangePercentOf(alert.previousFigure, alert.latestFigure);
    char percent[32];
    // An infinite change has no percentage to print, so it gets a sign of its own. A finite one is
    // rounded and always carries its sign: 12.6 gives "(+13%)" and -12.6 gives "(-13%)".
    if (std::isinf(change)) {
      std::snprintf(percent, sizeof percent, " (+∞)");
    } else {
      std::snprintf(percent, sizeof percent, " (%+.0f%%)", change);
    }
    return text + percent;
  };
  switch (alert.kind) {
    case history::AlertKind::kRise:
      return {"上涨 (rise)", figures()};
    case history::AlertKind::kFall:
      return {"下降 (fall)", figures()};
    case history::AlertKind::kLoginExpired:
      return {"登录已过期 (login expired)", {}};
    case history::AlertKind::kMostlyFailed:
      // Failed lines over all lines sent: 7 of 10 gives "7/10".
      return {"多数查询失败 (most lines failed)",
              std::to_string(alert.failedLines) + "/" + std::to_string(alert.totalLines)};
    case history::AlertKind::kWebhookFailed:
      return {"工作群消息未送达 (work-chat message not delivered)", alert.detail};
    case history::AlertKind::kRunSkipped:
      return {"跳过一次查询 (run skipped)", alert.detail};
  }
  return {};
}

int SettingRunner::ListAlerts() {
  constexpr int64_t kShown = 50;
  history::Result<std::vector<history::Alert>> alerts = store_.RecentAlerts(kShown);
  if (alerts.error) return Failed("the alerts cannot be read", alerts.error);
  for (const history::Alert& alert : alerts.value) {
    // Alerts are kept in milliseconds, while LocalTimeText takes seconds.
    out_ << LocalTimeText(alert.timeMs / 1000) << '\t';
    WriteShown(out_, alert.sku);
    out_ << '\t';
    WriteShown(out_, alert.name);
    out_ << '\t';
    const AlertWords words = WordsOf(alert);
    out_ << words.kind << '\t';
    // The detail can quote a server's answer, so it is escaped like the SKU and the name. The kind
    // is one of the fixed texts above and needs no escaping.
    WriteShown(out_, words.detail);
    out_ << '\n';
  }
  out_ << std::flush;
  return kAllSucceeded;
}

}  // namespace

int RunSettingCommand(const CommandLine& command, const CliEnvironment& env) {
  SettingRunner runner(env);
  return runner.Run(command);
}

}  // namespace jdsales::cli
