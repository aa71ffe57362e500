// The window in which the merchant asks for products' monthly sales: its
// controls (places, sizes and first texts in query_window.ui, a GtkBuilder
// file compiled into the program), the command buttons and the batch's
// progress, stop and export. The commands see the controls through
// QueryControls in the program's text (GBK, CR LF); GTK works in UTF-8 and
// LF, and the conversion happens here, at the edge.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/expander.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/textview.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_environment.h"
#include "export/save.h"
#include "query/async_estimator.h"
#include "query/query_commands.h"
#include "query/query_controls.h"
#include "query/query_recorder.h"
#include "watch/run_lock.h"

namespace jdsales {

class QueryWindow : public Gtk::Window, private QueryControls {
 public:
  struct Actions {
    // The user closed the window.
    std::function<void()> closed;
    // A query found the saved login no longer accepted.
    std::function<void()> loginExpired;
    // The user asked for the history window (历史).
    std::function<void()> openHistory;
  };

  // `estimator` must outlive the window; closing or destroying the window
  // cancels every request it has out.
  QueryWindow(const AppEnvironment& env, AsyncEstimator& estimator, Actions actions);
  ~QueryWindow() override;

  // Saves the last batch's results to `path` (.xlsx or .csv by its ending)
  // and tells the outcome on the status line; what the 导出 button does once
  // the file chooser has a name. True when the file was written.
  bool ExportLastBatch(const std::string& path);

  // Every query that ends from now on is handed to `recorder` (none: not
  // kept); it must outlive the window or be replaced first.
  void SetRecorder(QueryRecorder* recorder) { commands_.SetRecorder(recorder); }
  enum class BatchStart { kStarted, kBatchRunning, kNothingToRun, kInputNotQueried };
  // Runs `skus` (UTF-8) as a batch, as if pasted into 编辑框2 and 按钮2
  // pressed, with the batch's progress, stop and export. Refused while a
  // batch runs, and while 编辑框2 holds lines that were never run (they would
  // be lost) unless `replaceInput`.
  BatchStart RunBatchOf(const std::vector<std::string>& skus, bool replaceInput);
  bool batchRunning() const { return commands_.batchRunning(); }
  // The user has logged in again: when the last batch stopped because the
  // login had expired, the window offers to go on with its unfinished
  // lines in one click.
  void OfferResume();

  // The controls, for tests that look at the window.
  Gtk::Entry& 编辑框1() { return 编辑框1_; }
  Gtk::Button& 按钮_获取单个sku数据() { return 按钮_获取单个sku数据_; }
  Gtk::Label& 透明标签_单个月销() { return 透明标签_单个月销_; }
  Gtk::Label& 透明标签2() { return 透明标签2_; }
  Gtk::TextView& 编辑框2() { return 编辑框2_; }
  Gtk::Button& 按钮2() { return 按钮2_; }
  Gtk::Button& 按钮_清空() { return 按钮_清空_; }
  Gtk::TextView& 编辑框3() { return 编辑框3_; }
  Gtk::SpinButton& 并发() { return 并发_; }
  Gtk::ProgressBar& 进度条() { return 进度条_; }
  Gtk::Button& 按钮_停止() { return 按钮_停止_; }
  Gtk::Button& 按钮_重试() { return 按钮_重试_; }
  Gtk::Button& 按钮_导出() { return 按钮_导出_; }
  Gtk::Button& 按钮_历史() { return 按钮_历史_; }
  Gtk::Widget& PlacedWidget(QueryControl control);
  Gtk::Expander& 结果表() { return 结果表_; }
  Gtk::TreeView& 结果表格() { return 结果表格_; }
  Gtk::Label& 结果表状态() { return 结果表状态_; }
  // The table's selected rows as tab-separated lines (what Ctrl+C copies).
  std::string SelectedRowsAsTsv();
  // The question the window asks (清空 while a batch runs), while it is open.
  Gtk::MessageDialog* question() { return question_.get(); }

 private:
  QueryWindow(const AppEnvironment& env, AsyncEstimator& estimator, Actions actions,
              const Glib::RefPtr<Gtk::Builder>& layout);
  bool on_delete_event(GdkEventAny* event) override;
  // Enter, Ctrl+Enter, Tab and the Alt keys, and the order Tab follows.
  void SetUpKeyboard(Gtk::Fixed& layout);
  // 按钮_获取单个sku数据 or Enter in 编辑框1.
  void RunSingle();
  // 按钮2 or Ctrl+Enter in 编辑框2.
  void RunBatch();
  // The status line is what the commands last wrote, then the notes kept
  // until the user next acts (a button, Enter).
  void ShowStatus();
  void UserActs();
  void ShowExportOutcome(const std::string& text, bool failed);
  // A box's sample is selected when the box first takes the focus and
  // before a paste, so the paste replaces it.
  void KeepSamplesReplaceable();
  void SelectUntouchedSingleSample();
  void SelectUntouchedBatchSample();
  // 清空: asks first while a batch runs, which it would stop.
  void AskBeforeClear();
  void ClearAll();
  void Ask(const std::string& text, const std::string& detail, const std::string& yes, std::function<void()> onYes,
           bool modal = true);
  void DropQuestion() { question_.reset(); }
  void ChooseExportFile();
  void UpdateExportButton();

  // QueryControls
  Text GetText(QueryControl control) override;
  void SetText(QueryControl control, const Text& text) override;
  void AppendText(QueryControl control, const Text& text) override;
  void KeepNote(const Text& note) override;
  void SetClipboardText(const Text& text) override;
  LocalDateTime Now() override;
  void NotifyLoginExpired() override;
  void ShowBatchRunning(bool running) override;
  void ShowBatchProgress(const BatchProgress& progress) override;
  void ShowSingleRunning(bool running) override;
  void ShowBatchRows(const std::vector<BatchRow>& rows) override;
  void ShowBatchRow(std::size_t index, const BatchRow& row) override;
  void SetUpTable();
  // The boxes take the room the window has beyond its usual size: the
  // columns share the extra width, the boxes the extra height while the
  // table is closed. At the usual size every control is at its place.
  void GrowWithWindow();
  void FillRow(const Gtk::TreeRow& row, std::size_t index, const BatchRow& value);

  struct TableColumns : Gtk::TreeModelColumnRecord {
    TableColumns() {
      add(lineNumber);
      add(input);
      add(sku);
      add(figure);
      add(result);
    }
    Gtk::TreeModelColumn<int> lineNumber;
    Gtk::TreeModelColumn<Glib::ustring> input, sku, figure, result;
  };

  Actions actions_;
  // The layout's widgets, owned by the window once its content is added.
  Gtk::ScrolledWindow& content_;
  Gtk::Box& rows_;
  Gtk::Fixed& layout_;
  Gtk::Entry& 编辑框1_;
  Gtk::Button& 按钮_获取单个sku数据_;
  Gtk::Label& 透明标签_单个月销_;
  Gtk::Label& 透明标签2_;
  Gtk::ScrolledWindow& 编辑框2框_;
  Gtk::TextView& 编辑框2_;
  Gtk::Button& 按钮2_;
  Gtk::Button& 按钮_清空_;
  Gtk::ScrolledWindow& 编辑框3框_;
  Gtk::TextView& 编辑框3_;
  Gtk::SpinButton& 并发_;
  Gtk::ProgressBar& 进度条_;
  Gtk::Button& 按钮_停止_;
  Gtk::Button& 按钮_重试_;
  Gtk::Button& 按钮_导出_;
  Gtk::Button& 按钮_历史_;
  Gtk::Expander& 结果表_;
  Gtk::Label& 结果表状态_;
  Gtk::TreeView& 结果表格_;
  TableColumns tableColumns_;
  // The growth last applied to the layout, and the wait to apply the next.
  int grownWidth_ = 0;
  int grownHeight_ = 0;
  sigc::connection growPending_;
  Glib::RefPtr<Gtk::ListStore> tableRows_;
  Glib::RefPtr<Gtk::FileChooserNative> exportChooser_;
  SaveOptions exportOptions_;
  // What 编辑框1 and 编辑框2 held first, and what 编辑框2 held when a batch
  // last started: text that may be replaced without losing anything the
  // user typed.
  std::string exampleLink_;
  std::string exampleInput_;
  // Whether 编辑框1, 编辑框2 have had the focus yet.
  bool sampleFocused_[2] = {false, false};
  std::unique_ptr<Gtk::MessageDialog> question_;
  // The status line's parts, UTF-8: the last status, whether it is itself a
  // note that matters (an export failure), and the notes kept.
  std::string statusText_;
  bool statusMatters_ = false;
  std::string pinnedNote_;
  std::string lastBatchInput_;
  // Held while a batch runs, so that a scheduled run of the watch list waits
  // for it rather than send the same requests; a batch the seller starts
  // while another run holds it runs all the same.
  std::string runLockPath_;
  std::optional<watch::RunLock> runLock_;
  // Last: destroyed first, cancelling its requests while the widgets stand.
  QueryCommands commands_;
};

}  // namespace jdsales
