// The history window (历史): one row per product ever queried, sortable and
// filtered by SKU; the figures of the selected products over time as a
// chart; export of the rows shown; deleting a product's history (asked
// first); the watch list (关注) and the command that re-queries it as a
// batch in the query window. Layout in history_window.ui.
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/searchentry.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/history_chart.h"
#include "app/product_list_model.h"
#include "history/history_store.h"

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
  HistoryWindow(std::string historyPath, Actions actions);
  ~HistoryWindow() override;

  // Reads the list again (new figures came in), keeping the filter, the
  // sort order and the selection.
  void Reload();
  // Writes the rows as shown (filtered, in their order) to `path`, .xlsx or
  // .csv by its ending; the outcome goes on the status line. True when
  // written.
  bool ExportShown(const std::string& path);
  // Runs every watched product as a batch in the query window; asks first
  // when that would replace input the user has not run.
  void QueryWatched(bool replaceInput = false);

  // For tests and for the window's own commands.
  Gtk::TreeView& list() { return list_; }
  // The list as shown; never null once the window is made.
  ProductListModel* model() { return model_.get(); }
  Gtk::SearchEntry& filter() { return filter_; }
  Gtk::Button& exportButton() { return exportButton_; }
  Gtk::Button& deleteButton() { return deleteButton_; }
  Gtk::Button& queryWatchedButton() { return queryWatchedButton_; }
  Gtk::Label& status() { return status_; }
  HistoryChartArea& chart() { return chart_; }
  // The question shown (before deleting, or before replacing the query
  // window's input), if any.
  Gtk::MessageDialog* question() { return question_.get(); }
  // Marks or unmarks the product on row `path` as watched, as a click on
  // its 关注 box does.
  void ToggleWatched(const Glib::ustring& path);
  // The SKUs of the selected rows, in list order.
  std::vector<std::string> SelectedSkus();
  // Asks whether to delete the selected products' history.
  void AskToDeleteSelected();

 private:
  HistoryWindow(std::string historyPath, Actions actions, const Glib::RefPtr<Gtk::Builder>& layout);
  bool on_delete_event(GdkEventAny* event) override;
  void SetUpColumns();
  void FillList(std::vector<history::ProductSummary> products);
  void ShowSelectionInChart();
  void DeleteProducts(const std::vector<std::string>& skus);
  void Ask(const std::string& text, const std::string& detail, const std::string& yes, std::function<void()> onYes);
  void ChooseExportFile();
  void ShowStatus(const std::string& text);

  std::unique_ptr<history::HistoryStore> store_;  // none without a data folder
  Actions actions_;
  Gtk::Box& content_;
  Gtk::SearchEntry& filter_;
  Gtk::Button& queryWatchedButton_;
  Gtk::Button& deleteButton_;
  Gtk::Button& exportButton_;
  Gtk::TreeView& list_;
  Gtk::Frame& chartFrame_;
  Gtk::Label& status_;
  HistoryChartArea chart_;
  std::unique_ptr<ProductListModel> model_;
  bool refilling_ = false;  // FillList is swapping the model and restoring the selection
  std::unique_ptr<Gtk::MessageDialog> question_;
  Glib::RefPtr<Gtk::FileChooserNative> exportChooser_;
};

}  // namespace jdsales
