/*
 * Lets the user set the query schedule, the default alert threshold and the work group's bot, and
 * lists recent alerts, all in one non-modal dialog. The constructor finds and connects the
 * widgets, then calls Refresh, which reads every setting anew. Jobs on the history store go
 * through OnHistory to the worker, while schedule and test-message jobs go through errands_; both
 * answer later with a reply that updates the widgets. The bot's file is read and written directly.
 * Because replies can come late, OnHistory checks that the dialog still exists, and schedule
 * replies carry the number of their request.
 */
#include "app/watch_settings_dialog.h"

#include <glibmm/convert.h>
#include <glibmm/miscutils.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/history_words.h"
#include "app/watch_words.h"
#include "app/window_layout.h"
#include "schedule/timer_switch.h"
#include "watch/webhook.h"

namespace jdsales {
namespace {

using Kind = history::StoreWorker::Kind;

constexpr const char* kTitle = "提醒与定时 - jdsales";
constexpr const char* kLayoutPath = "/org/jdsales/app/watch_settings_dialog.ui";
// The newest alerts the list shows; the history keeps more.
constexpr int64_t kShownAlerts = 200;

constexpr const char* kTestMessage = "jdsales 测试消息：工作群提醒已设置好，月销大幅变化或登录过期时会在这里提醒。";

}  // namespace

// The members are references that must be bound in the initializer list, so the layout is loaded
// here once and handed on. The temporary builder lives until the delegated constructor has
// finished.
WatchSettingsDialog::WatchSettingsDialog(Gtk::Window& parent, Places places, history::StoreWorker* worker,
                                         std::function<void()> alertsChanged)
    : WatchSettingsDialog(parent, std::move(places), worker, std::move(alertsChanged), LoadLayout(kLayoutPath)) {}

WatchSettingsDialog::WatchSettingsDialog(Gtk::Window& parent, Places places, history::StoreWorker* worker,
                                         std::function<void()> alertsChanged, const Glib::RefPtr<Gtk::Builder>& layout)
    : Gtk::Dialog(kTitle, parent, false),
      places_(std::move(places)),
      worker_(worker),
      alertsChanged_(std::move(alertsChanged)),
      pages_(LayoutWidget<Gtk::Notebook>(layout, "watch_settings_content")),
      off_(LayoutWidget<Gtk::RadioButton>(layout, "定时_关闭")),
      daily_(LayoutWidget<Gtk::RadioButton>(layout, "定时_每天")),
      every_(LayoutWidget<Gtk::RadioButton>(layout, "定时_每隔")),
      hour_(LayoutWidget<Gtk::SpinButton>(layout, "定时_时")),
      minute_(LayoutWidget<Gtk::SpinButton>(layout, "定时_分")),
      everyHours_(LayoutWidget<Gtk::ComboBoxText>(layout, "定时_小时数")),
      applySchedule_(LayoutWidget<Gtk::Button>(layout, "按钮_应用定时")),
      scheduleStatus_(LayoutWidget<Gtk::Label>(layout, "定时状态")),
      defaultPercent_(LayoutWidget<Gtk::SpinButton>(layout, "默认阈值")),
      savePercent_(LayoutWidget<Gtk::Button>(layout, "按钮_保存阈值")),
      webhookUrl_(LayoutWidget<Gtk::Entry>(layout, "机器人网址")),
      webhookFormat_(LayoutWidget<Gtk::ComboBoxText>(layout, "机器人格式")),
      saveWebhook_(LayoutWidget<Gtk::Button>(layout, "按钮_保存机器人")),
      removeWebhook_(LayoutWidget<Gtk::Button>(layout, "按钮_关闭机器人")),
      testWebhook_(LayoutWidget<Gtk::Button>(layout, "按钮_测试机器人")),
      settingStatus_(LayoutWidget<Gtk::Label>(layout, "提醒设置状态")),
      alertList_(LayoutWidget<Gtk::TreeView>(layout, "最近提醒")),
      alertListStatus_(LayoutWidget<Gtk::Label>(layout, "最近提醒状态")),
      markSeen_(LayoutWidget<Gtk::Button>(layout, "按钮_全部已读")) {
  get_content_area()->pack_start(pages_, true, true);
  // Wide enough for the recent alerts' columns side by side.
  set_default_size(680, 420);
  add_button("关闭(_C)", Gtk::RESPONSE_CLOSE);
  // Esc and the window's close button answer as 关闭 does: the dialog is
  // kept for the next time.
  signal_response().connect([this](int) { hide(); });

  // The id is the number itself, so ChosenSchedule can turn the active id back into hours and
  // ShowChosen can select a step by its value.
  for (const int hours : schedule::kHourSteps) everyHours_.append(std::to_string(hours), std::to_string(hours));
  // Set before signal_changed is connected below; afterwards, choosing a step would also switch
  // the schedule to every_.
  everyHours_.set_active_id("6");
  // The time as a clock shows it: 08:05, not 8:5.
  for (Gtk::SpinButton* part : {&hour_, &minute_}) {
    // The handler is connected to run before GTK's own, and returning true tells GTK that the text
    // is already set. Otherwise the default formatting would replace "05" with "5".
    part->signal_output().connect(
        [part] {
          char text[8];
          std::snprintf(text, sizeof text, "%02d", part->get_value_as_int());
          part->set_text(text);
          return true;
        },
        false);
  }
  // Touching a time or a step chooses its way of repeating.
  hour_.signal_value_changed().connect([this] { daily_.set_active(true); });
  minute_.signal_value_changed().connect([this] { daily_.set_active(true); });
  everyHours_.signal_changed().connect([this] { every_.set_active(true); });
  applySchedule_.signal_clicked().connect([this] { ApplySchedule(); });

  // The choices' ids are the setting's own words for the formats.
  const std::string msgtype(watch::WebhookFormatWord(watch::WebhookFormat::kMsgtype));
  webhookFormat_.append(msgtype, "企业微信（msgtype）");
  webhookFormat_.append(std::string(watch::WebhookFormatWord(watch::WebhookFormat::kMsgType)), "飞书（msg_type）");
  webhookFormat_.set_active_id(msgtype);
  webhookUrl_.set_max_length(static_cast<int>(watch::kMaxWebhookUrlBytes));
  // Enter in a field saves what it holds.
  defaultPercent_.signal_activate().connect([this] { SaveDefaultPercent(); });
  savePercent_.signal_clicked().connect([this] { SaveDefaultPercent(); });
  webhookUrl_.signal_activate().connect([this] { SaveWebhook(); });
  saveWebhook_.signal_clicked().connect([this] { SaveWebhook(); });
  removeWebhook_.signal_clicked().connect([this] { RemoveWebhook(); });
  testWebhook_.signal_clicked().connect([this] { SendTestMessage(); });
  // Without a file to keep the bot in, its controls are off, so the user cannot reach the save,
  // remove or test handlers with an empty path.
  if (places_.webhookFile.empty()) {
    for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&webhookUrl_, &webhookFormat_, &saveWebhook_,
                                                                   &removeWebhook_, &testWebhook_})
      widget->set_sensitive(false);
  }
  // Without a worker nothing can be read from or saved to the history. markSeen_ then stays off,
  // because ShowAlerts, which could turn it on, is reached only through a reply from the worker.
  if (!worker_) {
    defaultPercent_.set_sensitive(false);
    savePercent_.set_sensitive(false);
    markSeen_.set_sensitive(false);
  }

  // Creates the list's model, which ShowAlerts fills, so it must come before Refresh asks for the
  // alerts.
  SetUpAlertList();
  markSeen_.signal_clicked().connect([this] { MarkAllSeen(); });
  show_all_children();
  Refresh();
}

WatchSettingsDialog::~WatchSettingsDialog() = default;

// Hands `job` to the worker and passes its result to `reply`. Without a worker neither runs, so a
// caller that needs to say something in that case must do so itself. pendingJobs_ counts the jobs
// whose reply is still to come.
template <typename Job, typename Reply>
void WatchSettingsDialog::OnHistory(Kind kind, Job job, Reply reply) {
  if (!worker_) return;
  ++pendingJobs_;
  worker_->Run(kind, std::move(job), [this, alive = life_.Watch(), reply = std::move(reply)](auto result) mutable {
    // The dialog may be destroyed before the answer comes. This test must stay ahead of the count
    // and the reply, since both use `this`.
    if (!alive.OwnerAlive()) return;
    --pendingJobs_;
    reply(std::move(result));
  });
}

void WatchSettingsDialog::Refresh() {
  ReadSchedule();
  ReadWebhook();
  ReadAlerts();
  // Comes after ReadWebhook because both write to settingStatus_: without a data folder, this
  // message is the one that should remain.
  if (!worker_) {
    ShowSetting("没有可用的数据文件夹，提醒设置无法保存");
    return;
  }
  OnHistory(
      Kind::kRead, [](history::HistoryStore& store, history::ProductPages&) { return store.DefaultAlertPercent(); },
      [this](history::Result<double> percent) {
        if (percent.error) {
          ShowSetting("无法读取提醒阈值：" + HistoryReasonText(percent.error.code));
          return;
        }
        defaultPercent_.set_value(percent.value);
      });
}

// --- The schedule ---

schedule::Schedule WatchSettingsDialog::ChosenSchedule() const {
  // When neither daily_ nor every_ is active, the schedule goes back as it was default-made, with
  // no time or step filled in.
  schedule::Schedule chosen;
  if (daily_.get_active()) {
    chosen.repeat = schedule::Repeat::kDaily;
    chosen.hour = hour_.get_value_as_int();
    chosen.minute = minute_.get_value_as_int();
  } else if (every_.get_active()) {
    chosen.repeat = schedule::Repeat::kEveryHours;
    // An empty id means that no step is selected. std::stoi would throw on an empty string, so 6
    // hours stands in.
    chosen.everyHours = std::stoi(everyHours_.get_active_id().empty() ? "6" : everyHours_.get_active_id().raw());
  }
  return chosen;
}

void WatchSettingsDialog::ShowChosen(const schedule::Schedule& chosen) {
  // Setting a time or step fires the change handlers, which choose the matching radio button, but
  // only if the value really changes. With 08:05 already shown and 08:05 to show, nothing fires,
  // so the button is also set outright. For kOff the time and step are left as they were.
  switch (chosen.repeat) {
    case schedule::Repeat::kDaily:
      hour_.set_value(chosen.hour);
      minute_.set_value(chosen.minute);
      daily_.set_active(true);
      break;
    case schedule::Repeat::kEveryHours:
      everyHours_.set_active_id(std::to_string(chosen.everyHours));
      every_.set_active(true);
      break;
    case schedule::Repeat::kOff:
      off_.set_active(true);
      break;
  }
}

void WatchSettingsDialog::ReadSchedule() {
  // Each read or switch takes the next number, and its reply is shown only while that number is
  // the latest. If a read holds 1 and ApplySchedule then takes 2, a late answer to 1 is dropped
  // and cannot put the old schedule back over the user's choice.
  const int asked = ++scheduleAsked_;
  scheduleStatus_.set_text("正在读取定时查询的状态…");
  errands_.Run([folder = places_.unitFolder] { return schedule::ReadScheduleState(folder); },
               [this, asked](schedule::ScheduleState state) {
                 if (asked != scheduleAsked_) return;
                 ShowChosen(state.chosen);
                 scheduleStatus_.set_text(ScheduleStateText(state));
               });
}

void WatchSettingsDialog::ApplySchedule() {
  const schedule::Schedule chosen = ChosenSchedule();
  const int asked = ++scheduleAsked_;
  // Stays off until the reply, so a second switch cannot be started from the button while one is
  // under way.
  applySchedule_.set_sensitive(false);
  scheduleStatus_.set_text(chosen.repeat == schedule::Repeat::kOff ? "正在关闭定时查询…" : "正在开启定时查询…");
  struct Switched {
    schedule::SwitchResult result;
    schedule::ScheduleState state;
  };
  // The job works on copies of the paths and the choice, not on the dialog's members or widgets.
  // The state is read after the switch within the same job, so the status tells what is really in
  // place, even when the switch failed.
  errands_.Run(
      [folder = places_.unitFolder, program = places_.cliProgram, chosen] {
        Switched switched;
        switched.result = chosen.repeat == schedule::Repeat::kOff ? schedule::TurnScheduleOff(folder)
                                                                  : schedule::TurnScheduleOn(folder, program, chosen);
        switched.state = schedule::ReadScheduleState(folder);
        return switched;
      },
      [this, asked, chosen](Switched switched) {
        // Must come before the number is checked: a reply that is out of date returns early, and
        // the button would otherwise stay off.
        applySchedule_.set_sensitive(true);
        if (asked != scheduleAsked_) return;
        std::string text = SwitchResultText(switched.result, chosen);
        // The state's own words on the manager are already in the result's.
        if (NeedsManualSetUp(switched.result.manager.failure)) switched.state.manager = {};
        text += "\n" + ScheduleStateText(switched.state);
        scheduleStatus_.set_text(text);
      });
}

// --- Threshold and bot ---

void WatchSettingsDialog::ShowSetting(const std::string& text) { settingStatus_.set_text(text); }

void WatchSettingsDialog::SaveDefaultPercent() {
  // Takes over digits that were typed but not yet committed. With 30 as the value and 45 just
  // typed, get_value could otherwise still give 30.
  defaultPercent_.update();
  const double percent = defaultPercent_.get_value();
  OnHistory(
      Kind::kWrite,
      [percent](history::HistoryStore& store, history::ProductPages&) { return store.SetDefaultAlertPercent(percent); },
      [this](history::Error error) {
        if (error) {
          ShowSetting("未能保存提醒阈值：" + HistoryReasonText(error.code));
          return;
        }
        ShowSetting("已保存默认提醒阈值：" + defaultPercent_.get_text().raw() + "%");
      });
}

void WatchSettingsDialog::ReadWebhook() {
  if (places_.webhookFile.empty()) return;
  const watch::ReadSetting read = watch::ReadWebhookSetting(places_.webhookFile);
  // Only a setting that was read changes both fields. A missing file empties the address and
  // leaves the format alone; an unreadable or damaged one leaves both as they are and only reports
  // it.
  switch (read.status) {
    case watch::SettingStatus::kRead:
      webhookUrl_.set_text(read.setting.url);
      webhookFormat_.set_active_id(std::string(watch::WebhookFormatWord(read.setting.format)));
      break;
    case watch::SettingStatus::kMissing:
      webhookUrl_.set_text("");
      break;
    case watch::SettingStatus::kUnreadable:
      ShowSetting("无法读取保存的机器人设置：" + Glib::filename_display_basename(places_.webhookFile).raw());
      break;
    case watch::SettingStatus::kDamaged:
      ShowSetting("保存的机器人设置已损坏，请重新填写网址并保存");
      break;
  }
}

// Reads the fields, not the saved file, so a test message can be sent before the bot is saved.
watch::WebhookSetting WatchSettingsDialog::TypedWebhook() const {
  watch::WebhookSetting setting;
  setting.url = webhookUrl_.get_text().raw();
  // An id that names no known format, or no id at all, gives the default-made format instead of
  // failing.
  setting.format = watch::ParseWebhookFormat(webhookFormat_.get_active_id().raw()).value_or(watch::WebhookFormat{});
  return setting;
}

void WatchSettingsDialog::SaveWebhook() {
  const watch::WebhookSetting setting = TypedWebhook();
  // Tested before the general check so that an empty field gets its own advice, which also points
  // to the button for turning the bot off. Nothing is written until the address has passed both
  // tests.
  if (setting.url.empty()) {
    ShowSetting("请先填写机器人的网址；不想发到工作群时按“不再发送”");
    webhookUrl_.grab_focus();
    return;
  }
  if (const std::string problem = UrlProblemText(watch::CheckWebhookUrl(setting.url)); !problem.empty()) {
    ShowSetting("机器人未保存：" + problem);
    webhookUrl_.grab_focus();
    return;
  }
  if (!watch::WriteWebhookSetting(places_.webhookFile, setting)) {
    ShowSetting(std::string("机器人未保存：") + std::strerror(errno));
    return;
  }
  ShowSetting("已保存机器人：提醒会同时发到工作群");
}

void WatchSettingsDialog::RemoveWebhook() {
  if (!watch::RemoveWebhookSetting(places_.webhookFile)) {
    ShowSetting(std::string("未能删除机器人设置：") + std::strerror(errno));
    return;
  }
  // The field is emptied only once the file is gone. After a failure the address stays on show, as
  // the setting may still be in force.
  webhookUrl_.set_text("");
  ShowSetting("已删除机器人设置：提醒不再发到工作群");
}

void WatchSettingsDialog::SendTestMessage() {
  const watch::WebhookSetting setting = TypedWebhook();
  if (const std::string problem = UrlProblemText(watch::CheckWebhookUrl(setting.url)); !problem.empty()) {
    ShowSetting("测试消息未发出：" + (setting.url.empty() ? std::string("请先填写机器人的网址") : problem));
    return;
  }
  // Off until the reply, so repeated clicks cannot send several messages to the group. The job
  // holds its own copy of the setting, and edits made meanwhile do not affect it.
  testWebhook_.set_sensitive(false);
  ShowSetting("正在发送测试消息…");
  errands_.Run([setting] { return watch::SendWebhook(setting, kTestMessage); },
               [this](watch::SendResult sent) {
                 testWebhook_.set_sensitive(true);
                 ShowSetting(SendResultText(sent));
               });
}

// --- Recent alerts ---

void WatchSettingsDialog::SetUpAlertList() {
  alertRows_ = Gtk::ListStore::create(alertColumns_);
  alertList_.set_model(alertRows_);
  // Adds one text column, right-aligned when `number` is set. Cell and column are managed, so the
  // view they are added to owns them.
  auto column = [this](const char* title, const Gtk::TreeModelColumn<Glib::ustring>& shown, bool number) {
    auto* cell = Gtk::manage(new Gtk::CellRendererText);
    if (number) cell->property_xalign() = 1.0;
    auto* view = Gtk::manage(new Gtk::TreeViewColumn(title));
    view->pack_start(*cell, true);
    view->add_attribute(cell->property_text(), shown);
    // Every column takes its weight from the same model field, so an unseen alert is bold across
    // its whole row.
    view->add_attribute(cell->property_weight(), alertColumns_.weight);
    view->set_resizable(true);
    alertList_.append_column(*view);
  };
  column("时间", alertColumns_.time, false);
  column("商品", alertColumns_.product, false);
  column("上次 → 最新", alertColumns_.change, true);
  column("变化率", alertColumns_.percent, true);
  column("说明", alertColumns_.words, false);
  alertList_.set_tooltip_text("粗体是还没看过的提醒");
}

void WatchSettingsDialog::ReadAlerts() {
  if (!worker_) {
    alertListStatus_.set_text("没有可用的数据文件夹，没有提醒记录");
    return;
  }
  OnHistory(
      Kind::kRead,
      [](history::HistoryStore& store, history::ProductPages&) { return store.RecentAlerts(kShownAlerts); },
      [this](history::Result<std::vector<history::Alert>> alerts) {
        if (alerts.error) {
          alertListStatus_.set_text("无法读取提醒：" + HistoryReasonText(alerts.error.code));
          return;
        }
        ShowAlerts(std::move(alerts.value));
      });
}

// Replaces the whole list. Rows are appended in the order of alerts_, so row 0 shows alerts_[0].
// With three alerts of which one is seen, the status reads 最近3条提醒，2条未读 and markSeen_ is on.
void WatchSettingsDialog::ShowAlerts(std::vector<history::Alert> alerts) {
  alerts_ = std::move(alerts);
  alertRows_->clear();
  std::size_t unseen = 0;
  for (const history::Alert& alert : alerts_) {
    const AlertLine line = AlertLineOf(alert);
    Gtk::TreeRow row = *alertRows_->append();
    row[alertColumns_.time] = line.time;
    row[alertColumns_.product] = line.product;
    row[alertColumns_.change] = line.change;
    row[alertColumns_.percent] = line.percent;
    row[alertColumns_.words] = line.words;
    row[alertColumns_.weight] = alert.seen ? Pango::WEIGHT_NORMAL : Pango::WEIGHT_BOLD;
    if (!alert.seen) ++unseen;
  }
  if (alerts_.empty()) {
    alertListStatus_.set_text("还没有提醒");
  } else {
    alertListStatus_.set_text("最近" + std::to_string(alerts_.size()) + "条提醒，" + std::to_string(unseen) + "条未读");
  }
  markSeen_.set_sensitive(unseen > 0);
}

void WatchSettingsDialog::MarkAllSeen() {
  // Off at once, so a second click cannot queue the same write. A failure turns it on again; after
  // a success ReadAlerts leads to ShowAlerts, which sets it from the new count of unseen alerts.
  markSeen_.set_sensitive(false);
  OnHistory(
      Kind::kWrite, [](history::HistoryStore& store, history::ProductPages&) { return store.MarkAlertsSeen(""); },
      [this](history::Error error) {
        if (error) {
          markSeen_.set_sensitive(true);
          alertListStatus_.set_text("未能标为已读：" + HistoryReasonText(error.code));
          return;
        }
        // The callback is optional, and calling an empty std::function would throw. It runs only
        // after the store has accepted the change.
        if (alertsChanged_) alertsChanged_();
        ReadAlerts();
      });
}

}  // namespace jdsales
