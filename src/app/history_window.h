// The history window (历史): one row per product ever queried, with the
// seller's name for it (edited in place), sortable and filtered by SKU, name
// or a pasted product link; the figures of the selected products over time
// as a chart; export of the rows shown, or of every record of the products
// shown; deleting a product's history (asked
// first); the watch list (关注) and the command that re-queries it as a
// batch in the query window; notices of a damaged history file set aside,
// on top until read; a marker on the products with alerts not looked at yet
// (it goes once the product is selected), each product's own alert
// threshold from the list's menu, and the 提醒与定时 dialog. Layout in
// history_window.ui.
//
// Every read and write of the history runs on the window's history thread
// (a StoreWorker), so a lock held by the other program or a file being
// checked never holds the window; the outcome comes back to the main loop.
// Only the rows in view are read on the main loop, through a connection
// that never waits for a lock. While shown, the window looks every second
// and a half whether another program (or this one's recorder) has written
// to the history, and reads the list again when it has.
#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/frame.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/alert_percent_dialog.h"
#include "app/history_chart.h"
#include "app/history_view_settings.h"
#include "app/product_list_model.h"
#include "app/watch_settings_dialog.h"
#include "export/save.h"
#include "history/history_store.h"
#include "history/product_pages.h"
#include "history/store_worker.h"
#include "platform/text.h"

namespace jdsales {

class HistoryWindow : public Gtk::Window {
 public:
  enum class WatchRun { kStarted, kBatchRunning, kInputNotQueried };
  struct Actions {
    // Runs the watched SKUs as a batch in the query window. It may refuse
    // while a batch runs, and while the query window holds input never run
    // unless told to replace it.
    std::function<WatchRun(const std::vector<std::string>& skus, bool replaceInput)> queryWatched;
  };

  // `historyPath` is history.sqlite in the data folder; empty when there is
  // none (the window then says so). The list is read at once.
  // `viewSettingsPath` is where the window's size and chart option are kept
  // between runs (kHistoryViewFileName in the data folder); empty keeps none.
  HistoryWindow(std::string historyPath, Actions actions, std::string viewSettingsPath = {});
  // How exports make a new file (the user's own umask, not the program's).
  void SetExportOptions(SaveOptions options) { exportOptions_ = options; }
  // The host of product links (GBK), so that a link pasted into the filter
  // finds its product; without it the filter takes the text as it is.
  void SetProductPageHost(Text host);
  ~HistoryWindow() override;

  // Reads the list again (new figures came in), keeping the filter, the
  // sort order, the selection and the place in the list.
  void Reload();
  // Writes the rows as shown (filtered, in their order) to `path`, .xlsx or
  // .csv by its ending, on the history's thread; the outcome goes on the
  // status line.
  void ExportShown(const std::string& path);
  // Writes every record of the products shown (in their order, each oldest
  // first) to `path` as ExportShown does.
  void ExportRecordsShown(const std::string& path);
  // Gives the product on the view's row `path` the name `name` (an empty
  // one removes it), as finishing an edit of its 名称 cell does; shown once
  // saved.
  void SaveName(const Glib::ustring& path, const Glib::ustring& name);
  // Starts editing the name of the product at the cursor, or of the first
  // selected when the cursor is not on a selected row, as F2 does.
  void EditNameAtCursor();
  // Runs every watched product as a batch in the query window; asks first
  // when that would replace input the user has not run.
  void QueryWatched(bool replaceInput = false);
  // Where the 提醒与定时 dialog keeps the bot's setting and the timer's
  // units, and the command-line tool the timer runs.
  void SetWatchPlaces(WatchSettingsDialog::Places places) { watchPlaces_ = std::move(places); }
  // Opens the 提醒与定时 dialog, or brings it back read again.
  void OpenWatchSettings();
  // Asks for the selected products' own alert threshold.
  void AskAlertPercent();

  // For tests and for the window's own commands.
  Gtk::TreeView& list() { return list_; }
  Gtk::Scrollbar& scrollbar() { return scrollbar_; }
  // The whole list as shown; never null once the window is made.
  ProductListModel* model() { return model_.get(); }
  Gtk::SearchEntry& filter() { return filter_; }
  Gtk::Button& exportButton() { return exportButton_; }
  Gtk::Button& exportRecordsButton() { return exportRecordsButton_; }
  Gtk::TreeViewColumn* nameColumn() { return nameColumn_; }
  // Whether a name is being edited in the list.
  bool editingName() const { return editingName_; }
  Gtk::Button& deleteButton() { return deleteButton_; }
  Gtk::Button& queryWatchedButton() { return queryWatchedButton_; }
  Gtk::Button& watchSettingsButton() { return watchSettingsButton_; }
  // The dialogs, once opened.
  WatchSettingsDialog* watchSettings() { return watchSettings_.get(); }
  AlertPercentDialog* alertPercentDialog() { return percentDialog_.get(); }
  // The list's menu (right click, the Menu key or Shift+F10).
  Gtk::Menu& listMenu() { return listMenu_; }
  Gtk::TreeViewColumn* alertColumn() { return alertColumn_; }
  Gtk::Label& status() { return status_; }
  HistoryChartArea& chart() { return chart_; }
  Gtk::CheckButton& figuresFromZeroButton() { return figuresFromZeroButton_; }
  // The bars of the damage notices shown, top first.
  std::vector<Gtk::InfoBar*> noticeBars();
  // True while work sent to the history's thread has not come back.
  bool busy() const { return pendingJobs_ > 0; }
  // The question shown (before deleting, or before replacing the query
  // window's input), if any.
  Gtk::MessageDialog* question() { return question_.get(); }
  // Marks or unmarks the product on the view's row `path` as watched, as a
  // click on its 关注 box does; shown once saved.
  void ToggleWatched(const Glib::ustring& path);
  // The SKUs of the selected rows, in list order.
  std::vector<std::string> SelectedSkus();
  // Asks whether to delete the selected products' history.
  void AskToDeleteSelected();

 private:
  // What a read of the list is for.
  struct ListWish {
    history::ProductOrder order = history::ProductOrder::kSku;
    bool descending = false;
    std::string filter;
    bool operator==(const ListWish&) const = default;
  };
  struct Listing;

  HistoryWindow(std::string historyPath, Actions actions, std::string viewSettingsPath,
                const Glib::RefPtr<Gtk::Builder>& layout);
  bool on_delete_event(GdkEventAny* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  void on_show() override;
  void on_hide() override;
  void SetUpColumns();
  void SetUpNameColumn();
  void SetUpScrolling();

  // Reads a table of the products shown (`ids`, in their order) for an
  // export; nothing, with `reason` set, when the history cannot be read.
  using ExportReader = std::function<std::optional<Table>(history::HistoryStore&, history::ProductPages&,
                                                          std::span<const int64_t> ids, std::string& reason)>;
  // Reads and saves the table on the history's thread; the status line then
  // says `savedWords` and the file's name, or why it failed.
  void ExportInBackground(const std::string& path, std::string savedWords, ExportReader read);
  // Runs `job` on the history's thread and `reply` with its result here.
  template <typename Job, typename Reply>
  void Send(history::StoreWorker::Kind kind, Job job, Reply reply);
  ListWish Wish() const;
  void ReadList(std::string note = {});
  void TakeListing(Listing listing);
  void Poll();

  // The view: what fits, where it is, and the selection in it.
  void FitView();
  void ScrollTo(std::size_t top);
  void ShowCursor(std::size_t position);
  void SyncView();
  void TakeViewSelection();
  bool OnListButton(GdkEventButton* event);
  bool OnListKey(GdkEventKey* event);
  bool OnListScroll(GdkEventScroll* event);
  void SelectionChanged();
  void SetUpListMenu();
  void PopUpListMenu(const GdkEvent* event);
  // The selected products shown in the chart have been looked at: their
  // alerts are marked as seen and their markers go.
  void MarkSelectedSeen();
  void SaveAlertPercent(std::vector<int64_t> ids, std::optional<double> percent);

  void ShowSelectionInChart();
  // The window's size for the screen or as remembered, and the chart option.
  void SetUpView();
  // Keeps the window's size (unless maximized) and the chart option.
  void RememberView();
  // Says on the status line what the chart shows, for `selected` products.
  void ShowChartCaption(std::size_t selected);
  void ShowNotices(const std::vector<history::DamageNotice>& notices);
  void Dismiss(int64_t id);
  void DeleteProducts(std::vector<int64_t> ids);
  void Ask(const std::string& text, const std::string& detail, const std::string& yes, std::function<void()> onYes);
  void ChooseExportFile();
  void ChooseRecordsExportFile();
  // The filter as the list reads it: a product link's SKU, else the text.
  std::string FilterTerm() const;
  void SaveNameOf(int64_t id, const std::string& sku, const std::string& name);
  void ShowStatus(const std::string& text);

  std::string path_;
  Actions actions_;
  SaveOptions exportOptions_;
  Gtk::Box& content_;
  Gtk::Box& noticeArea_;
  Gtk::SearchEntry& filter_;
  Gtk::Button& queryWatchedButton_;
  Gtk::Button& watchSettingsButton_;
  Gtk::Button& deleteButton_;
  Gtk::Button& exportButton_;
  Gtk::Button& exportRecordsButton_;
  Gtk::TreeView& list_;
  Gtk::Scrollbar& scrollbar_;
  Gtk::Frame& chartFrame_;
  Gtk::Label& status_;
  Gtk::CheckButton& figuresFromZeroButton_;
  HistoryChartArea chart_;
  std::string viewSettingsPath_;
  HistoryViewSettings view_;  // as last read or saved
  std::string caption_;       // the chart's caption last shown
  Gtk::TreeViewColumn* watchedColumn_ = nullptr;
  Gtk::TreeViewColumn* nameColumn_ = nullptr;
  Gtk::TreeViewColumn* alertColumn_ = nullptr;
  Gtk::Menu listMenu_;
  std::set<int64_t> markingSeen_;  // products whose alerts are being marked as seen
  WatchSettingsDialog::Places watchPlaces_;
  bool editingName_ = false;
  int64_t editingId_ = 0;  // the product whose name is being edited
  std::string editingSku_;
  Text productPageHost_;
  Glib::RefPtr<Gtk::Adjustment> scroll_;
  std::unique_ptr<history::ProductPages> rows_;  // the rows in view, read on the main loop; none without a folder
  std::unique_ptr<ProductListModel> model_;
  bool syncing_ = false;  // the view's selection is being set from the list's
  int rowHeight_ = 0;
  double scrollRest_ = 0;  // the part of a row a smooth scroll has not moved yet

  // The work on the history's thread and what is waiting for it.
  int pendingJobs_ = 0;
  bool listing_ = false;    // a read of the list is out
  bool listAgain_ = false;  // and another one was asked for meanwhile
  std::string listNote_;    // shown in place of the count once the list is read
  std::optional<int64_t> dataVersion_;
  bool polling_ = false;
  sigc::connection pollTimer_;
  int chartAsked_ = 0;
  std::set<int64_t> watchSaving_;  // products whose watch mark is being saved
  bool deleting_ = false;
  std::map<int64_t, std::unique_ptr<Gtk::InfoBar>> notices_;  // by notice id

  std::unique_ptr<Gtk::MessageDialog> question_;
  std::unique_ptr<WatchSettingsDialog> watchSettings_;
  std::unique_ptr<AlertPercentDialog> percentDialog_;
  Glib::RefPtr<Gtk::FileChooserNative> exportChooser_;
  std::unique_ptr<history::StoreWorker> worker_;  // last: its replies reach everything above
};

}  // namespace jdsales
