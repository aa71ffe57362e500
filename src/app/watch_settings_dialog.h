// The history window's 提醒与定时 dialog: when the watch list runs by itself
// (a systemd user timer that runs the command-line tool), the next run and
// how the last one went; the default alert threshold; the work chat's group
// bot; and the recent alerts, which the seller can mark as read. Layout in
// watch_settings_dialog.ui.
//
// systemctl and the bot are asked on threads of their own, as either may take
// seconds; the history is read and written on the history window's thread.
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/notebook.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/treeview.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/errands.h"
#include "history/alert.h"
#include "history/store_worker.h"
#include "platform/life_token.h"
#include "schedule/schedule.h"
#include "watch/webhook.h"

namespace jdsales {

class WatchSettingsDialog : public Gtk::Dialog {
 public:
  struct Places {
    std::string webhookFile;  // the bot's setting file in the data folder; empty: none can be kept
    std::string cliProgram;   // the command-line tool the timer runs
    std::string unitFolder;   // the user's systemd unit folder (schedule::UserUnitFolder())
  };
  // `worker` is the history window's (null without a history); `alertsChanged`
  // runs once alerts were marked as read, so the list's markers go.
  WatchSettingsDialog(Gtk::Window& parent, Places places, history::StoreWorker* worker,
                      std::function<void()> alertsChanged);
  ~WatchSettingsDialog() override;

  // Reads again everything the dialog shows.
  void Refresh();
  // Turns the schedule on as chosen, or off.
  void ApplySchedule();
  void SaveDefaultPercent();
  // The URL and format as the form holds them now.
  watch::WebhookSetting TypedWebhook() const;
  void SaveWebhook();
  void RemoveWebhook();
  void SendTestMessage();
  void MarkAllSeen();
  // Reads the recent alerts again (some were marked as read elsewhere).
  void ReadAlerts();

  // The schedule the controls show.
  schedule::Schedule ChosenSchedule() const;
  // True while a call to systemctl, the bot or the history is out.
  bool busy() const { return errands_.pending() > 0 || pendingJobs_ > 0; }

  // For tests.
  Gtk::Notebook& pages() { return pages_; }
  Gtk::RadioButton& scheduleOff() { return off_; }
  Gtk::RadioButton& scheduleDaily() { return daily_; }
  Gtk::RadioButton& scheduleEvery() { return every_; }
  Gtk::SpinButton& hour() { return hour_; }
  Gtk::SpinButton& minute() { return minute_; }
  Gtk::ComboBoxText& everyHours() { return everyHours_; }
  Gtk::Button& applyScheduleButton() { return applySchedule_; }
  Gtk::Label& scheduleStatus() { return scheduleStatus_; }
  Gtk::SpinButton& defaultPercent() { return defaultPercent_; }
  Gtk::Entry& webhookUrl() { return webhookUrl_; }
  Gtk::ComboBoxText& webhookFormat() { return webhookFormat_; }
  Gtk::Button& saveWebhookButton() { return saveWebhook_; }
  Gtk::Label& settingStatus() { return settingStatus_; }
  Gtk::TreeView& alertList() { return alertList_; }
  Gtk::Button& markSeenButton() { return markSeen_; }
  const std::vector<history::Alert>& shownAlerts() const { return alerts_; }

 private:
  WatchSettingsDialog(Gtk::Window& parent, Places places, history::StoreWorker* worker,
                      std::function<void()> alertsChanged, const Glib::RefPtr<Gtk::Builder>& layout);
  struct AlertColumns : Gtk::TreeModelColumnRecord {
    AlertColumns() {
      add(time);
      add(product);
      add(change);
      add(percent);
      add(words);
      add(weight);
    }
    Gtk::TreeModelColumn<Glib::ustring> time, product, change, percent, words;
    Gtk::TreeModelColumn<int> weight;  // bold while unread
  };

  template <typename Job, typename Reply>
  void OnHistory(history::StoreWorker::Kind kind, Job job, Reply reply);
  void ReadSchedule();
  void ShowChosen(const schedule::Schedule& chosen);
  void ReadWebhook();
  void ShowAlerts(std::vector<history::Alert> alerts);
  void SetUpAlertList();
  void ShowSetting(const std::string& text);

  Places places_;
  history::StoreWorker* worker_;
  std::function<void()> alertsChanged_;
  Gtk::Notebook& pages_;
  Gtk::RadioButton& off_;
  Gtk::RadioButton& daily_;
  Gtk::RadioButton& every_;
  Gtk::SpinButton& hour_;
  Gtk::SpinButton& minute_;
  Gtk::ComboBoxText& everyHours_;
  Gtk::Button& applySchedule_;
  Gtk::Label& scheduleStatus_;
  Gtk::SpinButton& defaultPercent_;
  Gtk::Button& savePercent_;
  Gtk::Entry& webhookUrl_;
  Gtk::ComboBoxText& webhookFormat_;
  Gtk::Button& saveWebhook_;
  Gtk::Button& removeWebhook_;
  Gtk::Button& testWebhook_;
  Gtk::Label& settingStatus_;
  Gtk::TreeView& alertList_;
  Gtk::Label& alertListStatus_;
  Gtk::Button& markSeen_;
  AlertColumns alertColumns_;
  Glib::RefPtr<Gtk::ListStore> alertRows_;
  std::vector<history::Alert> alerts_;
  int pendingJobs_ = 0;
  // The history's replies come back after the dialog only when the history
  // window keeps it; they are dropped once it is gone.
  LifeToken life_;
  int scheduleAsked_ = 0;  // the latest read or switch of the schedule; older answers are dropped
  // Last: its threads are waited for before the widgets above go.
  Errands errands_;
};

}  // namespace jdsales
