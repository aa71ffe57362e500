/*
 * Shows the batch and single estimate window and carries what the user does there to `commands_`,
 * which works through this class as its view. A click or key first passes `UserActs()`, which
 * drops notes already shown, and then reaches a command; the command reads input with `GetText`
 * and writes back through the text, row, progress and button methods. The status line is put
 * together from `statusText_` and `pinnedNote_`, so a change to either must end in `ShowStatus()`.
 * The sample text and the text of the last batch are remembered, so that input the user has not
 * yet run can be told from input that may be replaced. Closing or destroying the window cancels
 * the work still out.
 */
#include "app/query_window.h"

#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include <glibmm/convert.h>
#include <glibmm/main.h>
#include <gtkmm/accelgroup.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/cssprovider.h>

#include "app/file_words.h"
#include "app/table_file_chooser.h"
#include "app/window_layout.h"
#include "export/report_tables.h"
#include "export/save.h"
#include "http/request_engine.h"
#include "platform/gui/desktop.h"
#include "platform/gui/widget_text.h"
#include "query/kept_results.h"

namespace jdsales {

namespace {

constexpr const char* kTitle = "京东月销查询 - jdsales";
// Also the base for growth: `GrowWithWindow` shares out only the width beyond these 666 pixels,
// and closing the result table never shrinks the window below the 460 of height.
constexpr ScreenRect kPlace{50, 50, 666, 460};
constexpr const char* kLayoutPath = "/org/jdsales/app/query_window.ui";

// The host setting is held in GBK while widgets take UTF-8. The link is later compared byte for
// byte with a widget's text, so it has to be in the widget's encoding from the start.
std::string ExampleLink(const Text& productPageHost, const char* sku) {
  return "https://" + GbkToUtf8(productPageHost) + "/" + sku + ".html";
}

std::vector<BatchResultRow> ExportRows(const std::vector<BatchLineResult>& lines) {
  std::vector<BatchResultRow> rows;
  rows.reserve(lines.size());
  for (const BatchLineResult& line : lines) {
    rows.push_back(ExportRowOf(line));
  }
  return rows;
}

}  // namespace

// Loads the layout once and delegates, so that the member initializers of the other constructor
// can all look up their widgets in the same builder.
QueryWindow::QueryWindow(const AppEnvironment& env, AsyncEstimator& estimator, Actions actions)
    : QueryWindow(env, estimator, std::move(actions), LoadLayout(kLayoutPath)) {}

QueryWindow::QueryWindow(const AppEnvironment& env, AsyncEstimator& estimator, Actions actions,
                         const Glib::RefPtr<Gtk::Builder>& layout)
    : actions_(std::move(actions)),
      content_(LayoutWidget<Gtk::ScrolledWindow>(layout, "query_content")),
      rows_(LayoutWidget<Gtk::Box>(layout, "query_rows")),
      layout_(LayoutWidget<Gtk::Fixed>(layout, "query_layout")),
      编辑框1_(LayoutWidget<Gtk::Entry>(layout, "编辑框1")),
      按钮_获取单个sku数据_(LayoutWidget<Gtk::Button>(layout, "按钮_获取单个sku数据")),
      透明标签_单个月销_(LayoutWidget<Gtk::Label>(layout, "透明标签_单个月销")),
      透明标签2_(LayoutWidget<Gtk::Label>(layout, "透明标签2")),
      编辑框2框_(LayoutWidget<Gtk::ScrolledWindow>(layout, "编辑框2框")),
      编辑框2_(LayoutWidget<Gtk::TextView>(layout, "编辑框2")),
      按钮2_(LayoutWidget<Gtk::Button>(layout, "按钮2")),
      按钮_清空_(LayoutWidget<Gtk::Button>(layout, "按钮_清空")),
      编辑框3框_(LayoutWidget<Gtk::ScrolledWindow>(layout, "编辑框3框")),
      编辑框3_(LayoutWidget<Gtk::TextView>(layout, "编辑框3")),
      并发_(LayoutWidget<Gtk::SpinButton>(layout, "并发")),
      进度条_(LayoutWidget<Gtk::ProgressBar>(layout, "进度条")),
      按钮_停止_(LayoutWidget<Gtk::Button>(layout, "按钮_停止")),
      按钮_重试_(LayoutWidget<Gtk::Button>(layout, "按钮_重试")),
      按钮_导出_(LayoutWidget<Gtk::Button>(layout, "按钮_导出")),
      按钮_历史_(LayoutWidget<Gtk::Button>(layout, "按钮_历史")),
      结果表_(LayoutWidget<Gtk::Expander>(layout, "结果表")),
      结果表状态_(LayoutWidget<Gtk::Label>(layout, "结果表状态")),
      结果表格_(LayoutWidget<Gtk::TreeView>(layout, "结果表格")),
      exportOptions_{.newFileUmask = env.userUmask},
      runLockPath_(DataFilePath(env.dataFolder, kRunLockFileName)),
      commands_(*this, estimator, env.settings.productPageHost) {
  set_title(kTitle);
  // Shrunk and moved only as far as the monitor's work area needs; the
  // content scrolls when the window is smaller than its layout.
  const ScreenRect placed = FitInto(kPlace, WorkAreaAt(kPlace.x, kPlace.y));
  set_default_size(placed.width, placed.height);
  move(placed.x, placed.y);

  const Text& host = env.settings.productPageHost;
  // Kept as well as shown: `SelectUntouchedSingleSample` recognises the sample by comparing the
  // box with it.
  exampleLink_ = ExampleLink(host, "100006723433");
  编辑框1_.set_text(exampleLink_);
  std::string examples;
  for (const char* sku : {"100006723433", "100006723431", "100012243776", "100012243756"}) {
    // The line break goes between links only, so four links have three breaks and no empty last
    // line.
    if (!examples.empty()) examples += '\n';
    examples += ExampleLink(host, sku);
  }
  编辑框2_.get_buffer()->set_text(examples);
  // Must equal the box's text exactly. Both the select-on-paste of the sample and the check in
  // `RunBatchOf` treat any difference as the user's own input.
  exampleInput_ = examples;

  // The theme's wide button padding would push the labels past the buttons'
  // widths; a narrower padding keeps every button at its place and size.
  auto css = Gtk::CssProvider::create();
  css->load_from_data("button { padding-left: 4px; padding-right: 4px; }");
  for (Gtk::Button* button :
       {&按钮_获取单个sku数据_, &按钮2_, &按钮_清空_, &按钮_停止_, &按钮_重试_, &按钮_导出_, &按钮_历史_})
    button->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  SetUpTable();
  // The layout's own text is the first status; without taking it over, `ShowStatus()` would blank
  // the label.
  statusText_ = 透明标签2_.get_text().raw();
  ShowStatus();

  add(content_);
  SetUpKeyboard(layout_);
  // Sizes are changed after the allocation that asks for them, never in it.
  content_.signal_size_allocate().connect([this](Gtk::Allocation&) {
    // Several allocations before the idle handler runs lead to one `GrowWithWindow()`. The handler
    // returns false, which disconnects it, so the next allocation can schedule a new one.
    if (!growPending_.connected())
      growPending_ = Glib::signal_idle().connect([this] {
        GrowWithWindow();
        return false;
      });
  });
  KeepSamplesReplaceable();

  按钮_获取单个sku数据_.signal_clicked().connect([this] { RunSingle(); });
  按钮2_.signal_clicked().connect([this] { RunBatch(); });
  按钮_清空_.signal_clicked().connect([this] { AskBeforeClear(); });
  按钮_停止_.signal_clicked().connect([this] {
    UserActs();
    commands_.StopBatch();
  });
  按钮_重试_.signal_clicked().connect([this] {
    UserActs();
    commands_.RetryBatch();
  });
  按钮_导出_.signal_clicked().connect([this] {
    UserActs();
    ChooseExportFile();
  });
  按钮_历史_.signal_clicked().connect([this] {
    UserActs();
    if (actions_.openHistory) actions_.openHistory();
  });
  // The range comes first because a spin button clamps its value to it. The handler is connected
  // last, so putting in the starting value does not call `SetMaxInFlight`.
  并发_.set_range(1, kMaxHostConnections);
  并发_.set_value(commands_.maxInFlight());
  并发_.signal_value_changed().connect([this] { commands_.SetMaxInFlight(并发_.get_value_as_int()); });
  show_all();
}

QueryWindow::~QueryWindow() {
  // The idle handler captures `this` in a lambda, which does not disconnect by itself; left
  // pending, it would run on a destroyed window.
  growPending_.disconnect();
  commands_.CancelAll();
}

// Spreads the room beyond the usual size over the placed controls. It works from the usual size
// each time and not from the current places, so repeated resizing adds up no error.
void QueryWindow::GrowWithWindow() {
  const Gtk::Allocation room = content_.get_allocation();
  int minimumHeight = 0, naturalHeight = 0;
  rows_.get_preferred_height(minimumHeight, naturalHeight);
  // The natural height already includes what was added last time. Taking `grownHeight_` off gives
  // the height without growth; otherwise the window's own growth would count as content and the
  // boxes would shrink back on the next pass.
  const int usualHeight = naturalHeight - grownHeight_;
  const int width = std::max(0, room.get_width() - kPlace.width);
  // An open result table uses the height itself, so the boxes above it go back to their usual
  // height.
  const int height = 结果表_.get_expanded() ? 0 : std::max(0, room.get_height() - usualHeight);
  // The size requests below cause another allocation, which schedules this method again. Stopping
  // when nothing has changed ends that circle.
  if (width == grownWidth_ && height == grownHeight_) return;
  grownWidth_ = width;
  grownHeight_ = height;
  // The left column (编辑框1, 编辑框2) and the right one (编辑框3) share the
  // extra width; what stands between them moves with the left one's edge.
  const int left = width / 2;
  // An odd pixel goes to the right column: 101 extra gives 50 and 51. The numbers below are the
  // places without growth. With 100 extra, 编辑框3框_ moves from 496 to 546 and widens from 112 to
  // 162, so its right edge goes from 608 to 708, the full 100.
  const int right = width - left;
  编辑框1_.set_size_request(296 + left, 32);
  layout_.move(按钮_获取单个sku数据_, 320 + left, 48);
  layout_.move(透明标签_单个月销_, 480 + left, 46);
  透明标签2_.set_size_request(344 + width, 40);
  编辑框2框_.set_size_request(336 + left, 295 + height);
  layout_.move(按钮2_, 387 + left, 182 + height / 2);
  layout_.move(按钮_清空_, 389 + left, 256 + height / 2);
  layout_.move(编辑框3框_, 496 + left, 104);
  编辑框3框_.set_size_request(112 + right, 288 + height);
}

void QueryWindow::SetUpKeyboard(Gtk::Fixed& layout) {
  // Enter runs what the box it is typed in holds; in the batch box a plain
  // Enter starts a new line, so the batch takes Ctrl+Enter.
  编辑框1_.signal_activate().connect([this] { RunSingle(); });
  编辑框2_.signal_key_press_event().connect(
      [this](GdkEventKey* key) {
        const bool enter =
            key->keyval == GDK_KEY_Return || key->keyval == GDK_KEY_KP_Enter || key->keyval == GDK_KEY_ISO_Enter;
        // Connected ahead of the view's own handler (the `false` below): returning false lets a
        // plain Enter insert its new line, and returning true keeps Ctrl+Enter from inserting one
        // as well.
        if (!enter || !(key->state & GDK_CONTROL_MASK)) return false;
        RunBatch();
        return true;
      },
      false);
  // A tab typed into a list of SKUs is never meant: Tab moves on instead.
  编辑框2_.set_accepts_tab(false);
  编辑框3_.set_accepts_tab(false);
  // The results are the program's to write; the user selects and copies.
  编辑框3_.set_editable(false);

  // The layout's buttons keep their texts, which have no letter to
  // underline: their Alt keys are accelerators, named in their tooltips.
  auto keys = Gtk::AccelGroup::create();
  add_accel_group(keys);
  // Ties each button to its Alt key and to the tooltip that names it, so the two are changed in
  // one place.
  struct Key {
    Gtk::Button& button;
    guint keyval;
    const char* tooltip;
  };
  for (const Key& key : {Key{按钮_获取单个sku数据_, GDK_KEY_g, "回车 或 Alt+G"},
                         Key{按钮2_, GDK_KEY_b, "Ctrl+回车 或 Alt+B"}, Key{按钮_清空_, GDK_KEY_c, "Alt+C"}}) {
    // The accelerator emits the button's own "clicked", so the key takes the same path as the
    // mouse, `UserActs()` included. GTK does not activate it while the button is insensitive.
    key.button.add_accelerator("clicked", keys, key.keyval, Gdk::MOD1_MASK, Gtk::ACCEL_VISIBLE);
    key.button.set_tooltip_text(key.tooltip);
  }

  // The placed controls are met in reading order, column by column: GTK
  // would otherwise order them by the middles of their rows, which puts
  // 批量查询 before the box it runs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  layout.set_focus_chain(
      std::vector<Gtk::Widget*>{&编辑框1_, &按钮_获取单个sku数据_, &编辑框2框_, &按钮2_, &按钮_清空_, &编辑框3框_});
#pragma GCC diagnostic pop
}

void QueryWindow::KeepSamplesReplaceable() {
  // The samples show what to enter; a paste that meets one untouched is
  // meant to take its place, not to be glued onto its last link.
  编辑框1_.signal_focus_in_event().connect(
      [this](GdkEventFocus*) {
        // Only the first focus selects the sample. Later ones leave the caret and selection where
        // the user put them.
        if (!sampleFocused_[0]) {
          sampleFocused_[0] = true;
          // After the click that gave the focus has placed the caret.
          Glib::signal_idle().connect_once(sigc::mem_fun(*this, &QueryWindow::SelectUntouchedSingleSample));
        }
        return false;
      },
      false);
  编辑框2_.signal_focus_in_event().connect(
      [this](GdkEventFocus*) {
        if (!sampleFocused_[1]) {
          sampleFocused_[1] = true;
          Glib::signal_idle().connect_once(sigc::mem_fun(*this, &QueryWindow::SelectUntouchedBatchSample));
        }
        return false;
      },
      false);
  // gtkmm does not wrap the boxes' paste signals; the boxes go with the window.
  g_signal_connect(编辑框1_.gobj(), "paste-clipboard", G_CALLBACK(+[](GtkEntry*, gpointer window) {
                     // The handler runs before the box's default paste, which replaces the
                     // selection; selecting the untouched sample here is what makes the paste take
                     // its place. The lambda captures nothing, as a C callback requires, and gets
                     // the window as its user data.
                     static_cast<QueryWindow*>(window)->SelectUntouchedSingleSample();
                   }),
                   this);
  g_signal_connect(编辑框2_.gobj(), "paste-clipboard", G_CALLBACK(+[](GtkTextView*, gpointer window) {
                     static_cast<QueryWindow*>(window)->SelectUntouchedBatchSample();
                   }),
                   this);
}

void QueryWindow::SelectUntouchedSingleSample() {
  if (编辑框1_.get_text().raw() == exampleLink_) 编辑框1_.select_region(0, -1);
}

void QueryWindow::SelectUntouchedBatchSample() {
  auto buffer = 编辑框2_.get_buffer();
  if (buffer->get_text().raw() == exampleInput_) buffer->select_range(buffer->begin(), buffer->end());
}

// Clears at once when nothing is running; during a batch the answer to a question decides, and any
// answer but yes leaves batch and input alone.
void QueryWindow::AskBeforeClear() {
  UserActs();
  if (!commands_.batchRunning()) {
    ClearAll();
    return;
  }
  Ask("批量查询还没有结束，停止并清空吗？", "已经得到的结果和输入框里的内容都会被清空。", "停止并清空",
      [this] { ClearAll(); });
}

void QueryWindow::OfferResume() {
  // Only a batch ended by the expired login is worth the offer. The window is also brought back in
  // other cases, where this returns without asking.
  if (commands_.batchRunning() || !commands_.lastBatchStoppedByLogin()) return;
  // Counts lines without a figure, whether failed or not queried: 10 lines with 7 figures give 3.
  const auto left = std::count_if(commands_.lastBatch().begin(), commands_.lastBatch().end(),
                                  [](const BatchLineResult& line) { return !line.figure; });
  Ask(
      "已重新登录。继续查询上次批量中没有结果的" + std::to_string(left) + "行吗？",
      "只重新发送失败和未查询的行，已有的结果保留在原来的位置。", "继续查询",
      [this] {
        UserActs();
        commands_.RetryBatch();
      },
      // An offer, not a question the window waits on: the seller may
      // as well go on with something else, or close the window.
      false);
}

// The buttons are updated after `Clear()`, since `UpdateExportButton` reads the state of
// `commands_`.
void QueryWindow::ClearAll() {
  commands_.Clear();
  UpdateExportButton();
  进度条_.set_fraction(0.0);
  进度条_.set_text("");
}

// One question at a time: a new one replaces the dialog held in `question_`. The method returns at
// once, and `onYes` runs later from the response signal, so it must not refer to the caller's
// locals.
void QueryWindow::Ask(const std::string& text, const std::string& detail, const std::string& yes,
                      std::function<void()> onYes, bool modal) {
  question_ = std::make_unique<Gtk::MessageDialog>(*this, text, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, modal);
  question_->set_secondary_text(detail);
  question_->add_button("取消", Gtk::RESPONSE_CANCEL);
  question_->add_button(yes, Gtk::RESPONSE_YES);
  // Enter and Esc both keep what is there.
  question_->set_default_response(Gtk::RESPONSE_CANCEL);
  question_->signal_response().connect([this, onYes = std::move(onYes)](int response) {
    question_->hide();
    // Closing the dialog or pressing Esc arrives as a response too, so only an explicit yes acts.
    if (response == Gtk::RESPONSE_YES) onYes();
    // The dialog is in the middle of its own signal: it goes once that ends.
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &QueryWindow::DropQuestion));
  });
  question_->show();
}

void QueryWindow::RunSingle() {
  // Before the command, not after it: the notes being dropped are the old ones, and a note the new
  // query pins must stay.
  UserActs();
  commands_.RunSingleQuery();
}

void QueryWindow::RunBatch() {
  UserActs();
  // Ctrl+Enter gets here even while 按钮2_ is insensitive. The check keeps the remembered text that
  // of the running batch, not of edits made since it started.
  if (!commands_.batchRunning()) lastBatchInput_ = 编辑框2_.get_buffer()->get_text().raw();
  commands_.RunBatchQuery();
}

// For the two multi-line boxes this gives the scrolled frame, not the text view inside, because
// the frame is what has a place in the layout.
Gtk::Widget& QueryWindow::PlacedWidget(QueryControl control) {
  switch (control) {
    case QueryControl::kSingleInput:
      return 编辑框1_;
    case QueryControl::kSingleFigure:
      return 透明标签_单个月销_;
    case QueryControl::kStatus:
      return 透明标签2_;
    case QueryControl::kBatchInput:
      return 编辑框2框_;
    case QueryControl::kBatchResults:
      return 编辑框3框_;
  }
  return 编辑框1_;
}

bool QueryWindow::on_delete_event(GdkEventAny*) {
  // Nothing still out may write into a window that is going away.
  commands_.CancelAll();
  // Cancelling comes first, as this callback may end the program. Returning true stops GTK from
  // destroying the window, whose owner hides it and still holds it.
  if (actions_.closed) actions_.closed();
  return true;
}

Text QueryWindow::GetText(QueryControl control) {
  switch (control) {
    case QueryControl::kSingleInput:
      return FromWidgetText(编辑框1_.get_text().raw());
    case QueryControl::kSingleFigure:
      return FromWidgetText(透明标签_单个月销_.get_text().raw());
    case QueryControl::kStatus:
      return FromWidgetText(透明标签2_.get_text().raw());
    case QueryControl::kBatchInput:
      return FromWidgetText(编辑框2_.get_buffer()->get_text().raw());
    case QueryControl::kBatchResults:
      return FromWidgetText(编辑框3_.get_buffer()->get_text().raw());
  }
  return {};
}

void QueryWindow::SetText(QueryControl control, const Text& text) {
  const std::string utf8 = ToWidgetText(text);
  switch (control) {
    case QueryControl::kSingleInput:
      编辑框1_.set_text(utf8);
      break;
    case QueryControl::kSingleFigure:
      透明标签_单个月销_.set_text(utf8);
      break;
    case QueryControl::kStatus:
      // An export failure still unseen becomes a kept note.
      if (statusMatters_) pinnedNote_ += "（" + statusText_ + "）";
      // Reset once the failure is pinned, so that the next status change does not pin this
      // ordinary text too. After a failed export, a new status reads as the new text followed by
      // the failure in brackets.
      statusMatters_ = false;
      statusText_ = utf8;
      ShowStatus();
      break;
    case QueryControl::kBatchInput:
      编辑框2_.get_buffer()->set_text(utf8);
      break;
    case QueryControl::kBatchResults:
      编辑框3_.get_buffer()->set_text(utf8);
      break;
  }
}

void QueryWindow::AppendText(QueryControl control, const Text& text) {
  Gtk::TextView* view = control == QueryControl::kBatchInput     ? &编辑框2_
                        : control == QueryControl::kBatchResults ? &编辑框3_
                                                                 : nullptr;
  if (!view) {
    SetText(control, GetText(control) + text);
    return;
  }
  auto buffer = view->get_buffer();
  // `insert_at_cursor` writes at the caret, which the user may have put anywhere while selecting
  // results. Moving it to the end keeps the lines in order, and scrolling afterwards keeps the
  // newest one in view.
  buffer->place_cursor(buffer->end());
  buffer->insert_at_cursor(ToWidgetText(text));
  view->scroll_to(buffer->get_insert());
}

// A note outlives later status texts, which replace only `statusText_`; it goes when the user next
// acts in the window.
void QueryWindow::KeepNote(const Text& note) {
  pinnedNote_ += ToWidgetText(note);
  ShowStatus();
}

// The tooltip carries the whole text where the label's fixed area cannot show it, and the table's
// own status label repeats it.
void QueryWindow::ShowStatus() {
  const std::string text = statusText_ + pinnedNote_;
  透明标签2_.set_text(text);
  透明标签2_.set_tooltip_text(text);
  结果表状态_.set_text(text);
}

void QueryWindow::SetUpTable() {
  tableRows_ = Gtk::ListStore::create(tableColumns_);
  结果表格_.set_model(tableRows_);
  结果表格_.append_column("行号", tableColumns_.lineNumber);
  结果表格_.append_column("输入", tableColumns_.input);
  结果表格_.append_column("SKU", tableColumns_.sku);
  结果表格_.append_column("月销", tableColumns_.figure);
  结果表格_.append_column("结果", tableColumns_.result);
  for (Gtk::TreeViewColumn* column : 结果表格_.get_columns()) column->set_resizable(true);
  // Columns count from 0, so this is 输入, which takes the spare width.
  结果表格_.get_column(1)->set_expand(true);
  结果表格_.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
  结果表格_.signal_key_press_event().connect(
      [this](GdkEventKey* key) {
        // The capital C counts too, as Caps Lock or Shift turns the key into it.
        const bool copy = (key->state & GDK_CONTROL_MASK) &&
                          (key->keyval == GDK_KEY_c || key->keyval == GDK_KEY_C || key->keyval == GDK_KEY_Insert);
        if (!copy) return false;
        Gtk::Clipboard::get()->set_text(SelectedRowsAsTsv());
        return true;
      },
      false);
  // Opened, the table takes room below the layout: the window grows by as
  // much as the screen's work area allows, and gives it back when closed.
  结果表_.property_expanded().signal_changed().connect([this] {
    int width = 0, height = 0;
    get_size(width, height);
    int minimumHeight = 0, naturalHeight = 0;
    结果表_.get_child()->get_preferred_height(minimumHeight, naturalHeight);
    const int tableHeight = naturalHeight + 8;
    if (结果表_.get_expanded()) {
      int left = 0, top = 0;
      get_position(left, top);
      const ScreenRect area = WorkAreaAt(left, top);
      // Limited by the room from the window's top to the bottom of the work area. With an area of
      // 768 from 0, a window 460 high at 200 and a table of 208, the wish is 668 and the limit
      // 568, so it becomes 568.
      resize(width, std::min(height + tableHeight, area.height - std::max(0, top - area.y)));
    } else {
      // Closing takes off the table's full height even if opening added less, hence the lower
      // bound: 568 - 208 would be 360, and 460 is used.
      resize(width, std::max(kPlace.height, height - tableHeight));
    }
  });
}

// Writes all five columns each time, so nothing from an earlier stage of the row remains. `index`
// counts from 0 and the shown line number from 1.
void QueryWindow::FillRow(const Gtk::TreeRow& row, std::size_t index, const BatchRow& value) {
  row[tableColumns_.lineNumber] = static_cast<int>(index + 1);
  row[tableColumns_.input] = ToWidgetText(value.input);
  row[tableColumns_.sku] = ToWidgetText(value.sku);
  // Tests whether there is a figure, not its value: a figure of 0 shows as "0", and only a missing
  // one is left empty.
  row[tableColumns_.figure] = value.figure ? std::to_string(*value.figure) : std::string();
  std::string result;
  switch (value.stage) {
    // A blank line keeps its numbered row with no result, so later rows still match their input
    // lines.
    case BatchRowStage::kBlank:
      break;
    case BatchRowStage::kQueued:
      result = "排队中";
      break;
    case BatchRowStage::kRunning:
      result = "查询中";
      break;
    case BatchRowStage::kSucceeded:
      result = value.figure ? std::to_string(*value.figure) : std::string();
      break;
    case BatchRowStage::kFailed:
      result = "失败：" + ToWidgetText(value.reason);
      break;
    case BatchRowStage::kNotQueried:
      result = "未查询";
      break;
  }
  row[tableColumns_.result] = result;
}

// Builds the table anew, which loses scroll and selection; a change to one row goes through
// `ShowBatchRow`.
void QueryWindow::ShowBatchRows(const std::vector<BatchRow>& rows) {
  tableRows_->clear();
  for (std::size_t i = 0; i < rows.size(); ++i) FillRow(*tableRows_->append(), i, rows[i]);
}

void QueryWindow::ShowBatchRow(std::size_t index, const BatchRow& row) {
  // Changed in place: the table keeps its scroll and its selection.
  Gtk::TreeModel::Children children = tableRows_->children();
  // With 3 rows, index 3 would dereference the end. Such an update is dropped.
  if (index >= children.size()) return;
  FillRow(*std::next(children.begin(), static_cast<std::ptrdiff_t>(index)), index, row);
}

std::string QueryWindow::SelectedRowsAsTsv() {
  // One line per row in table order, so the rows land on the input lines'
  // rows when pasted into a spreadsheet; a tab in a cell would shift them.
  auto cell = [](const Glib::ustring& text) {
    std::string plain = text.raw();
    std::replace(plain.begin(), plain.end(), '\t', ' ');
    return plain;
  };
  std::string tsv;
  for (const Gtk::TreeModel::Path& path : 结果表格_.get_selection()->get_selected_rows()) {
    const Gtk::TreeRow row = *tableRows_->get_iter(path);
    // A finished second line with a figure of 35 becomes "2", the input, the SKU, "35" and "35",
    // parted by tabs. The last two agree because a succeeded row shows its figure as the result.
    tsv += std::to_string(row[tableColumns_.lineNumber]) + '\t' + cell(row[tableColumns_.input]) + '\t' +
           cell(row[tableColumns_.sku]) + '\t' + cell(row[tableColumns_.figure]) + '\t' +
           cell(row[tableColumns_.result]) + "\r\n";
  }
  return tsv;
}

void QueryWindow::UserActs() {
  // Acting in the window is taken as having read the notes.
  if (pinnedNote_.empty() && !statusMatters_) return;
  // Only the notes go. `statusText_` stays on show, but with `statusMatters_` off the next status
  // replaces it without pinning it.
  pinnedNote_.clear();
  statusMatters_ = false;
  ShowStatus();
}

// The qualification picks the free function; the bare name would find this method and call itself
// without end.
void QueryWindow::SetClipboardText(const Text& text) { jdsales::SetClipboardText(text); }

LocalDateTime QueryWindow::Now() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  // `tm_year` counts from 1900 and `tm_mon` from 0, so December's 11 becomes 12. Microseconds are
  // cut, not rounded: 999999 gives 999, never 1000.
  return LocalDateTime{local.tm_year + 1900,
                       local.tm_mon + 1,
                       local.tm_mday,
                       local.tm_hour,
                       local.tm_min,
                       local.tm_sec,
                       static_cast<int>(now.tv_usec / 1000)};
}

// `Program` answers this by showing the login window; after a new login it brings this window back
// through `OfferResume`.
void QueryWindow::NotifyLoginExpired() {
  if (actions_.loginExpired) actions_.loginExpired();
}

// Follows the batch's start and end. The run lock is held from one to the other; with no lock
// path, or when the lock cannot be taken, the batch runs without it.
void QueryWindow::ShowBatchRunning(bool running) {
  if (!running) {
    runLock_.reset();
  } else if (!runLock_ && !runLockPath_.empty()) {
    // Only a lock really held is stored, so `runLock_` being set means it is ours, and a failed
    // try can be repeated at the next call.
    if (watch::RunLock lock = watch::RunLock::TryTake(runLockPath_); lock.held()) runLock_.emplace(std::move(lock));
  }
  按钮2_.set_sensitive(!running);
  按钮_停止_.set_sensitive(running);
  // Goes by `commands_.batchRunning()`, not by `running`, so the commands' state must already be
  // up to date when this method is called.
  UpdateExportButton();
}

void QueryWindow::ShowBatchProgress(const BatchProgress& progress) {
  // An empty batch shows 0 and does not divide by zero. With 3 of 12 done and 1 failed, the bar
  // stands at 0.25 and reads "3/12，失败1".
  进度条_.set_fraction(progress.total > 0 ? static_cast<double>(progress.done) / progress.total : 0.0);
  std::string text = std::to_string(progress.done) + "/" + std::to_string(progress.total);
  if (progress.failed > 0) text += "，失败" + std::to_string(progress.failed);
  进度条_.set_text(text);
}

void QueryWindow::ShowSingleRunning(bool running) { 按钮_获取单个sku数据_.set_sensitive(!running); }

void QueryWindow::UpdateExportButton() {
  按钮_导出_.set_sensitive(!commands_.batchRunning() && !commands_.lastBatch().empty());
  按钮_重试_.set_sensitive(commands_.canRetry());
}

void QueryWindow::ChooseExportFile() {
  exportChooser_ = ChooseTableFile(*this, "导出批量查询结果", "月销查询结果.xlsx",
                                   [this](const std::string& path) { ExportLastBatch(path); });
}

// Runs a batch handed in from outside the window, putting it in the input box as if typed. Each
// refusal comes before the box is touched, so the user's text is intact unless the commands are
// really called. Notes stay pinned, since `UserActs()` is not called here.
QueryWindow::BatchStart QueryWindow::RunBatchOf(const std::vector<std::string>& skus, bool replaceInput) {
  if (commands_.batchRunning()) return BatchStart::kBatchRunning;
  if (skus.empty()) return BatchStart::kNothingToRun;
  const std::string current = 编辑框2_.get_buffer()->get_text().raw();
  const bool blank = current.find_first_not_of(" \t\r\n") == std::string::npos;
  // Text may be overwritten without asking when it is blank, the untouched sample or what the last
  // batch ran. A SKU typed but not yet run matches none of these and is kept.
  if (!replaceInput && !blank && current != exampleInput_ && current != lastBatchInput_)
    return BatchStart::kInputNotQueried;
  std::string lines;
  for (const std::string& sku : skus) {
    if (!lines.empty()) lines += '\n';
    lines += sku;
  }
  编辑框2_.get_buffer()->set_text(lines);
  // Set here because this path goes past `RunBatch()`; without it, the next call would take these
  // lines for unrun input and refuse.
  lastBatchInput_ = lines;
  commands_.RunBatchQuery();
  // The commands may find nothing to query, so the outcome is read from their state and not
  // assumed.
  return commands_.batchRunning() ? BatchStart::kStarted : BatchStart::kNothingToRun;
}

bool QueryWindow::ExportLastBatch(const std::string& path) {
  try {
    const std::vector<BatchResultRow> rows = ExportRows(commands_.lastBatch());
    const SaveResult saved = SaveTable(BatchResultTable(rows), path, exportOptions_);
    // A file name need not be valid UTF-8, so it is turned into text fit for display, without its
    // folder.
    ShowExportOutcome(saved.ok() ? "结果已导出到 " + Glib::filename_display_basename(path).raw()
                                 : "导出失败：" + SaveFailureText(saved),
                      !saved.ok());
    return saved.ok();
  } catch (const std::bad_alloc&) {
    ShowExportOutcome("导出失败：内存不足", true);
    return false;
  }
}

// A failure is marked as mattering, so the next status pins it and does not wipe it out. That
// happens when the history window starts a batch through `RunBatchOf` before the user has acted
// here again.
void QueryWindow::ShowExportOutcome(const std::string& text, bool failed) {
  // Written straight in UTF-8: the file's name need not fit in GBK.
  if (statusMatters_) pinnedNote_ += "（" + statusText_ + "）";
  statusText_ = text;
  statusMatters_ = failed;
  ShowStatus();
}

}  // namespace jdsales
