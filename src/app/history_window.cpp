/*
 * Shows the query history as a product list with a chart, and lets the user filter, watch, name,
 * delete and export products. The tree view gets only the rows that fit; model_ keeps the whole
 * order, cursor and selection, and SyncView copies them to the widgets while syncing_ mutes their
 * signals. Jobs go through Send to the history's thread, and their replies update the window.
 * ReadList asks for the order, TakeListing installs it, and Poll asks again when the data has
 * changed. A changed selection redraws the chart and marks alerts seen.
 */
#include "app/history_window.h"

#include <glibmm/convert.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/entry.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/treeviewcolumn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "app/chart_caption.h"
#include "app/file_words.h"
#include "app/history_words.h"
#include "app/main_loop_post.h"
#include "app/table_file_chooser.h"
#include "app/window_layout.h"
#include "export/report_tables.h"
#include "export/save.h"
#include "platform/gui/desktop.h"
#include "query/product_cell.h"

namespace jdsales {
namespace {

using Kind = history::StoreWorker::Kind;

constexpr const char* kTitle = "月销历史 - jdsales";
constexpr const char* kLayoutPath = "/org/jdsales/app/history_window.ui";
// The monitor whose work area the window opens on.
constexpr int kPlaceX = 90;
constexpr int kPlaceY = 90;
// A good share of the screen, within the size the window was laid out for
// and the size beyond which its rows and lines grow too long to read.
constexpr OpeningSize kOpeningSize{0.62, 0.8, {780, 600}, {1500, 1050}};
// How long the window's writes (watch marks, deletes) wait for the other
// program's write, on the history's thread; longer is reported.
constexpr int kBusyTimeoutMs = 1000;
// How often the shown window asks whether the history changed.
constexpr unsigned kPollMs = 1500;
// More lines than this make the chart unreadable; the first ones are drawn.
constexpr std::size_t kMostChartLines = 20;
// Rows a notch of the mouse wheel moves the list.
constexpr int kWheelRows = 3;
// Rows read at a time for an export.
constexpr std::size_t kExportChunk = 4096;

std::chrono::system_clock::time_point TimeOfMs(std::int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

// Why the history could not be read or written, with what the user can do
// where there is something.
std::string ReasonText(history::ErrorCode code) {
  // Two codes get a suffix: kSuspectInUse adds that the file is checked again once other programs
  // are done with it, and kSymlink asks for an ordinary file instead. The rest use the shared
  // reason text alone.
  std::string text = HistoryReasonText(code);
  if (code == history::ErrorCode::kSuspectInUse) text += "，其他程序用完后会再检查";
  if (code == history::ErrorCode::kSymlink) text += "，请把它换成普通文件";
  return text;
}

std::string NoticeText(const history::DamageNotice& notice) {
  // Names only the last part of the kept file's path, then what was recovered. With 3 products and
  // 40 records kept and 2 lost, the text gives 3 and 40 and then the 2; a loss of 0 is not
  // mentioned.
  std::string text = "历史文件已损坏，已另存为 " + Glib::path_get_basename(notice.keptAsidePath) + "；";
  if (notice.recordsKept > 0 || notice.productsKept > 0) {
    text += "已恢复" + std::to_string(notice.productsKept) + "个商品的" + std::to_string(notice.recordsKept) + "条记录";
  } else {
    text += "没有能恢复的记录";
  }
  if (notice.recordsLost > 0) text += "，另有" + std::to_string(notice.recordsLost) + "条无法读取";
  return text + "。";
}

std::string CountText(std::size_t count, const std::string& filter) {
  // A count of 0 is worded by its cause: without a filter the text says there are no query
  // records, and with one it quotes the filter that matched nothing.
  if (count > 0) return "共" + std::to_string(count) + "个商品；选择商品查看月销走势";
  return filter.empty() ? "还没有查询记录" : "没有SKU或名称含“" + filter + "”的商品";
}

// The legend's text for a product: its name and SKU, or the SKU alone. A
// long name is shortened so the legend keeps room for the lines.
constexpr Glib::ustring::size_type kMostLegendNameChars = 24;
std::string ChartLabel(const history::ProductSummary& product) {
  if (product.name.empty()) return product.sku;
  Glib::ustring name(product.name);
  // Glib::ustring counts characters and not bytes, so the cut cannot split a Chinese character. A
  // name of 30 characters becomes its first 23 and an ellipsis, 24 in all; a name of exactly 24
  // stays whole.
  if (name.size() > kMostLegendNameChars) name = name.substr(0, kMostLegendNameChars - 1) + "…";
  return name.raw() + " (" + product.sku + ")";
}

// One line per product, in the order given, with the figures of its records.
std::vector<ChartSeries> ChartSeriesOf(const std::vector<history::ProductSummary>& products,
                                       const std::vector<history::QueryRecord>& records) {
  // lineOf leads from a SKU to its index in `series`, so the records of different products may
  // come mixed while the lines keep the order of the products. Points are appended in the order of
  // the records; nothing is sorted here.
  std::vector<ChartSeries> series;
  std::map<std::string, std::size_t> lineOf;
  for (const history::ProductSummary& product : products) {
    lineOf.emplace(product.sku, series.size());
    series.push_back(ChartSeries{ChartLabel(product), {}});
  }
  for (const history::QueryRecord& record : records) {
    const auto line = lineOf.find(record.sku);
    // A record without a figure adds no point, rather than a false zero, and a record whose SKU is
    // not among the products is passed over.
    if (record.figure && line != lineOf.end())
      series[line->second].points.push_back(ChartPoint{record.timeMs, *record.figure});
  }
  return series;
}

}  // namespace

// One read of the list, made on the history's thread.
struct HistoryWindow::Listing {
  // The order, direction and filter as they were when the read was asked for. TakeListing compares
  // them with the present ones to tell whether the result is still wanted.
  ListWish wish;
  history::Error error;
  std::vector<int64_t> ids;
  // Stays empty when the version could not be read. TakeListing keeps it from a successful, still
  // wanted read, and Poll measures later versions against it.
  std::optional<int64_t> dataVersion;
};

// Loads the layout once and passes it on, because the other constructor looks up all its widgets
// in the same builder while initialising its members.
HistoryWindow::HistoryWindow(std::string historyPath, Actions actions, std::string viewSettingsPath)
    : HistoryWindow(std::move(historyPath), std::move(actions), std::move(viewSettingsPath), LoadLayout(kLayoutPath)) {}

HistoryWindow::HistoryWindow(std::string historyPath, Actions actions, std::string viewSettingsPath,
                             const Glib::RefPtr<Gtk::Builder>& layout)
    : path_(std::move(historyPath)),
      actions_(std::move(actions)),
      content_(LayoutWidget<Gtk::Box>(layout, "history_content")),
      noticeArea_(LayoutWidget<Gtk::Box>(layout, "历史提示")),
      filter_(LayoutWidget<Gtk::SearchEntry>(layout, "筛选")),
      queryWatchedButton_(LayoutWidget<Gtk::Button>(layout, "按钮_查询关注")),
      watchSettingsButton_(LayoutWidget<Gtk::Button>(layout, "按钮_提醒与定时")),
      deleteButton_(LayoutWidget<Gtk::Button>(layout, "按钮_删除")),
      exportButton_(LayoutWidget<Gtk::Button>(layout, "按钮_导出历史")),
      exportRecordsButton_(LayoutWidget<Gtk::Button>(layout, "按钮_导出记录")),
      list_(LayoutWidget<Gtk::TreeView>(layout, "商品列表")),
      scrollbar_(LayoutWidget<Gtk::Scrollbar>(layout, "商品列表滚动条")),
      chartFrame_(LayoutWidget<Gtk::Frame>(layout, "走势图框")),
      status_(LayoutWidget<Gtk::Label>(layout, "历史状态")),
      figuresFromZeroButton_(LayoutWidget<Gtk::CheckButton>(layout, "纵轴从0开始")),
      viewSettingsPath_(std::move(viewSettingsPath)) {
  set_title(kTitle);
  SetUpView();
  add(content_);
  chartFrame_.add(chart_);

  if (!path_.empty()) rows_ = std::make_unique<history::ProductPages>(path_);
  // The model calls this for the products whose rows it needs. Without a history path there is
  // nothing to read from, and it gets an empty result that carries no error.
  model_ = std::make_unique<ProductListModel>([this](std::span<const int64_t> ids) {
    if (!rows_) return history::Result<std::vector<std::optional<history::ProductSummary>>>{};
    return rows_->Rows(ids);
  });
  model_->OnSortAsked([this] { ReadList(); });
  // One row to begin with: FitView has to measure a row that is laid out before it can work out
  // how many fit.
  model_->SetViewCapacity(1);
  gtk_tree_view_set_model(list_.gobj(), model_->gobj());
  SetUpColumns();
  SetUpScrolling();

  list_.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
  // SyncView selects and unselects rows itself, which emits this signal too. Without the check, a
  // view that is only partly updated would be taken back into the model as the user's choice.
  list_.get_selection()->signal_changed().connect([this] {
    if (!syncing_) TakeViewSelection();
  });
  filter_.signal_search_changed().connect([this] { ReadList(); });
  exportButton_.set_sensitive(false);
  exportButton_.signal_clicked().connect([this] { ChooseExportFile(); });
  exportRecordsButton_.set_sensitive(false);
  exportRecordsButton_.signal_clicked().connect([this] { ChooseRecordsExportFile(); });
  deleteButton_.signal_clicked().connect([this] { AskToDeleteSelected(); });
  queryWatchedButton_.signal_clicked().connect([this] { QueryWatched(); });
  watchSettingsButton_.signal_clicked().connect([this] { OpenWatchSettings(); });
  SetUpListMenu();

  // Has to exist before Reload, since ReadList without a worker only reports that there is no data
  // folder.
  if (!path_.empty()) {
    worker_ = std::make_unique<history::StoreWorker>(path_, PostToMainLoop,
                                                     history::StoreOptions{.busyTimeoutMs = kBusyTimeoutMs});
  }
  Reload();
  show_all();
}

HistoryWindow::~HistoryWindow() {
  // A program that ends with the window open keeps its size too.
  if (get_visible()) RememberView();
  // The writes still queued are done before the window's parts go, and the
  // view lets go of the rows, which read through this window.
  worker_.reset();
  watchSettings_.reset();
  percentDialog_.reset();
  gtk_tree_view_set_model(list_.gobj(), nullptr);
}

// Runs `job` on the history's thread and hands its result to `reply`, whose argument type follows
// from what the job returns. Callers make sure worker_ exists, as it is used here without a check.
// A job must not touch widgets or model_: it works on values captured from the window and on the
// store and pages it is given, and leaves changes in the window to the reply.
template <typename Job, typename Reply>
void HistoryWindow::Send(Kind kind, Job job, Reply reply) {
  // Counts jobs whose reply has not begun. It goes down before the reply runs, so a reply that
  // sends a further job counts only that one.
  ++pendingJobs_;
  worker_->Run(kind, std::move(job), [this, reply = std::move(reply)](auto result) mutable {
    --pendingJobs_;
    reply(std::move(result));
  });
}

bool HistoryWindow::on_delete_event(GdkEventAny*) {
  // Kept for the next 历史: it opens again where the user left it.
  hide();
  return true;
}

bool HistoryWindow::on_key_press_event(GdkEventKey* event) {
  // Esc in a name being edited cancels the edit, not the window.
  if (event->keyval == GDK_KEY_Escape && (event->state & gtk_accelerator_get_default_mod_mask()) == 0 &&
      !editingName_) {
    hide();
    return true;
  }
  return Gtk::Window::on_key_press_event(event);
}

void HistoryWindow::on_show() {
  Gtk::Window::on_show();
  // The timer lives only while the window is shown, and the connected() test keeps a second one
  // from starting beside it. Poll returns nothing, so bind_return supplies the true that makes a
  // GLib timeout repeat.
  if (worker_ && !pollTimer_.connected()) {
    pollTimer_ =
        Glib::signal_timeout().connect(sigc::bind_return(sigc::mem_fun(*this, &HistoryWindow::Poll), true), kPollMs);
  }
}

void HistoryWindow::on_hide() {
  pollTimer_.disconnect();
  RememberView();
  Gtk::Window::on_hide();
}

void HistoryWindow::SetUpColumns() {
  // Fixed sizes let the list lay out a row without reading the others.
  auto fixed = [this](Gtk::TreeViewColumn* column, int width, int sortColumn) {
    column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    column->set_fixed_width(width);
    column->set_resizable(true);
    column->set_sort_column(sortColumn);
    list_.append_column(*column);
  };

  auto* watchedCell = Gtk::manage(new Gtk::CellRendererToggle);
  // A click is taken by OnListButton; this is the keyboard's activation.
  watchedCell->signal_toggled().connect([this](const Glib::ustring& path) { ToggleWatched(path); });
  watchedColumn_ = Gtk::manage(new Gtk::TreeViewColumn("关注"));
  watchedColumn_->pack_start(*watchedCell, false);
  watchedColumn_->add_attribute(*watchedCell, "active", ProductListModel::kWatched);
  fixed(watchedColumn_, 48, ProductListModel::kWatched);

  // A narrow marker, gone once the seller selects the product; it does not
  // sort, as the history keeps no order by it.
  auto* alertCell = Gtk::manage(new Gtk::CellRendererText);
  alertCell->property_xalign() = 0.5;
  alertCell->property_foreground() = "#c62828";
  alertColumn_ = Gtk::manage(new Gtk::TreeViewColumn("提醒"));
  alertColumn_->pack_start(*alertCell, false);
  alertColumn_->add_attribute(*alertCell, "text", ProductListModel::kAlertMarker);
  alertColumn_->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
  alertColumn_->set_fixed_width(52);
  alertColumn_->set_resizable(true);
  list_.append_column(*alertColumn_);
  if (Gtk::Widget* header = alertColumn_->get_button())
    header->set_tooltip_text("●：月销变化超过提醒阈值，还没看过；选中商品后消失。右键商品可设置它自己的提醒阈值");

  // `shown` is the model column with the text to display and `sortBy` the one a click on the
  // header sorts by. They differ where the text is formatted: the latest figure shows kLatestText
  // but sorts by kLatest. A negative `colour` leaves the cell in the theme's own foreground.
  auto textColumn = [&](const char* title, int shown, int sortBy, int width, bool number, int colour = -1) {
    auto* cell = Gtk::manage(new Gtk::CellRendererText);
    if (number) cell->property_xalign() = 1.0;
    auto* column = Gtk::manage(new Gtk::TreeViewColumn(title));
    column->pack_start(*cell, true);
    column->add_attribute(*cell, "text", shown);
    if (colour >= 0) column->add_attribute(*cell, "foreground", colour);
    fixed(column, width, sortBy);
  };
  textColumn("SKU", ProductListModel::kSku, ProductListModel::kSku, 140, false);
  SetUpNameColumn();
  textColumn("最新月销", ProductListModel::kLatestText, ProductListModel::kLatest, 90, true);
  textColumn("上次月销", ProductListModel::kPreviousText, ProductListModel::kPrevious, 90, true);
  textColumn("变化", ProductListModel::kChangeText, ProductListModel::kChange, 80, true,
             ProductListModel::kChangeColour);
  textColumn("变化率", ProductListModel::kChangePercentText, ProductListModel::kChangePercentText, 80, true,
             ProductListModel::kChangeColour);
  textColumn("最新时间", ProductListModel::kTimeText, ProductListModel::kTime, 160, false);
  textColumn("查询次数", ProductListModel::kCount, ProductListModel::kCount, 80, true);
  // Comes after the columns are added, because GTK's fixed height mode requires each column to
  // have fixed sizing. A new column therefore needs TREE_VIEW_COLUMN_FIXED too.
  list_.set_fixed_height_mode(true);
}

void HistoryWindow::SetUpScrolling() {
  scroll_ = Gtk::Adjustment::create(0, 0, 0, 1, 1, 0);
  scrollbar_.set_adjustment(scroll_);
  // The bar's value is a fraction while the list moves by whole rows, so a drag to 12.6 goes to
  // row 13. When SyncView itself configures the adjustment, syncing_ keeps that from coming back
  // here as a scroll.
  scroll_->signal_value_changed().connect([this] {
    if (!syncing_) ScrollTo(static_cast<std::size_t>(std::lround(std::max(0.0, scroll_->get_value()))));
  });
  // The false connects these handlers ahead of the view's own. Where they return true the view
  // does not act on the event, which it could only do for the few rows it holds; false lets it
  // through.
  list_.signal_button_press_event().connect(sigc::mem_fun(*this, &HistoryWindow::OnListButton), false);
  list_.signal_key_press_event().connect(sigc::mem_fun(*this, &HistoryWindow::OnListKey), false);
  list_.signal_scroll_event().connect(sigc::mem_fun(*this, &HistoryWindow::OnListScroll), false);
  // The rows that fit are known once the list is laid out; the view's rows
  // change after the layout, not within it.
  list_.signal_size_allocate().connect(
      [this](Gtk::Allocation&) { Glib::signal_idle().connect_once(sigc::mem_fun(*this, &HistoryWindow::FitView)); });
  list_.signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        // An empty list has no row to measure, and rows that arrive later need not change the
        // view's size. This draw then brings FitView about, until a height is known.
        if (rowHeight_ <= 0 && model_->viewCount() > 0)
          Glib::signal_idle().connect_once(sigc::mem_fun(*this, &HistoryWindow::FitView));
        return false;
      },
      true);
}

// Collects what decides the list's contents: sort column, direction and filter. `column` and
// `order` start as SKU ascending, for the case that GetSort leaves them alone.
HistoryWindow::ListWish HistoryWindow::Wish() const {
  int column = ProductListModel::kSku;
  GtkSortType order = GTK_SORT_ASCENDING;
  model_->GetSort(&column, &order);
  return ListWish{OrderOfColumn(column), order == GTK_SORT_DESCENDING, FilterTerm()};
}

void HistoryWindow::Reload() { ReadList(); }

// Asks for the product order and then for the damage notices, as two jobs. `note` is kept until a
// wanted listing arrives, so the words of a finished delete outlast reads that are repeated or
// thrown away; an empty note leaves a waiting one in place.
void HistoryWindow::ReadList(std::string note) {
  if (!note.empty()) listNote_ = std::move(note);
  if (!worker_) {
    ShowStatus("没有可用的数据文件夹，历史无法保存或读取");
    return;
  }
  // One read at a time: what is asked for meanwhile is read once it is back.
  if (listing_) {
    // However many requests come in during a read, such as while the user types a filter, they
    // lead to one further read, which takes the wish as it is by then.
    listAgain_ = true;
    return;
  }
  listing_ = true;
  Send(
      Kind::kRead,
      [wish = Wish()](history::HistoryStore& store, history::ProductPages& pages) {
        Listing listing;
        listing.wish = wish;
        auto read = [&] {
          // The version first: a write between the two reads is read again.
          history::Result<int64_t> version = pages.DataVersion();
          if (version.error) return version.error;
          listing.dataVersion = version.value;
          history::Result<std::vector<int64_t>> ids = pages.Order(wish.order, wish.descending, wish.filter);
          listing.ids = std::move(ids.value);
          return ids.error;
        };
        try {
          listing.error = read();
          // No file yet, or one of an earlier version: the store makes or
          // upgrades it.
          if (listing.error.code == history::ErrorCode::kCannotOpen) {
            listing.error = store.Open();
            if (!listing.error) listing.error = read();
          }
        } catch (const std::bad_alloc&) {
          // Running out of memory becomes an ordinary error in the reply. If the job ended without
          // a reply, listing_ would stay set and no later read of the list would start.
          listing.ids = {};
          listing.error = {history::ErrorCode::kInternal, "reading the product list: out of memory"};
        }
        return listing;
      },
      [this](Listing listing) { TakeListing(std::move(listing)); });
  // The store's open checks the file (setting a damaged one aside) and
  // reads its notices; on a large file that takes a while, so the list is
  // read before, straight from the file.
  Send(
      Kind::kRead,
      [](history::HistoryStore& store, history::ProductPages&) {
        history::Result<std::vector<history::DamageNotice>> notices = store.DamageNotices();
        // Kept in the file as a notice; nothing more to tell here.
        store.TakeDamage();
        return notices;
      },
      [this](history::Result<std::vector<history::DamageNotice>> notices) {
        if (!notices.error) ShowNotices(notices.value);
      });
}

void HistoryWindow::TakeListing(Listing listing) {
  listing_ = false;
  // The filter or sort may have changed while the job ran. A listing for an older wish is dropped,
  // leaving rows and status as they are, and a new read is started below.
  const bool current = listing.wish == Wish();
  if (current) {
    // Takes the waiting note and clears it, so it is told once. On success the note stands in
    // place of the product count; on failure the reason follows it after a separator.
    std::string status = std::exchange(listNote_, {});
    if (listing.error) {
      status += (status.empty() ? "" : "；") + std::string("无法读取历史：") + ReasonText(listing.error.code);
    } else {
      // Set only on success. After a failed first read it stays empty, which makes Poll ask for
      // the list again as soon as a version can be read.
      dataVersion_ = listing.dataVersion;
      int column = ProductListModel::kSku;
      GtkSortType order = GTK_SORT_ASCENDING;
      model_->GetSort(&column, &order);
      // Replacing the rows makes the view change its selection. With syncing_ set those signals
      // are ignored, and SyncView then puts the model's selection on the new rows.
      syncing_ = true;
      model_->SetList(std::move(listing.ids), column, order);
      syncing_ = false;
      SyncView();
      exportButton_.set_sensitive(model_->size() > 0);
      exportRecordsButton_.set_sensitive(model_->size() > 0);
      if (status.empty()) status = CountText(model_->size(), listing.wish.filter);
    }
    ShowStatus(status);
    // Comes after the status is shown, because the chart may have words of its own for the
    // selection, and these are meant to replace the count.
    if (!listing.error) SelectionChanged();
  }
  if (listAgain_ || !current) {
    listAgain_ = false;
    ReadList();
  }
}

void HistoryWindow::Poll() {
  // Skips its turn while an earlier poll or a list read is out, so slow reads do not pile up
  // behind the timer.
  if (!worker_ || polling_ || listing_) return;
  // Rows that could not be read (the file was held alone) are read again.
  if (model_->readFailed()) model_->RereadAll();
  polling_ = true;
  struct Seen {
    bool replaced = false;
    history::Result<int64_t> version;
  };
  Send(
      Kind::kRead,
      [](history::HistoryStore&, history::ProductPages& pages) {
        Seen seen;
        seen.replaced = pages.Replaced();
        seen.version = pages.DataVersion();
        return seen;
      },
      [this](Seen seen) {
        polling_ = false;
        // A history that cannot be read is read again once it answers.
        if (seen.version.error) return;
        // A replaced file asks for a read whatever its version says. Otherwise a version that
        // merely differs from the listed one is enough, and so is having no listed version yet.
        if (seen.replaced || !dataVersion_ || *dataVersion_ != seen.version.value) ReadList();
      });
}

void HistoryWindow::FitView() {
  if (!list_.get_realized() || list_.get_columns().empty()) return;
  if (rowHeight_ <= 0 && model_->viewCount() > 0) {
    Gdk::Rectangle row;
    list_.get_background_area(Gtk::TreePath("0"), *list_.get_column(0), row);
    rowHeight_ = row.get_height();
  }
  Gdk::Rectangle visible;
  list_.get_visible_rect(visible);
  // Rounds down, so a row cut off at the bottom does not count: 400 pixels with rows of 24 give 16
  // rows. At least one row is kept, also while the height is still unknown.
  const std::size_t fit = rowHeight_ > 0 ? static_cast<std::size_t>(std::max(1, visible.get_height() / rowHeight_)) : 1;
  // Each layout of the list queues this method, so an unchanged capacity has to end here;
  // otherwise every layout would cause another round of view updates.
  if (fit == model_->viewCapacity()) return;
  syncing_ = true;
  model_->SetViewCapacity(fit);
  syncing_ = false;
  SyncView();
}

void HistoryWindow::ScrollTo(std::size_t top) {
  if (top == model_->top()) return;
  syncing_ = true;
  model_->ScrollTo(top);
  syncing_ = false;
  SyncView();
}

// Scrolls by the least that brings `position` into view. With row 10 on top and room for 16,
// position 30 makes 15 the top row, so 30 is the last one shown; a position already in view moves
// nothing.
void HistoryWindow::ShowCursor(std::size_t position) {
  const std::size_t top = model_->top();
  const std::size_t rows = std::max<std::size_t>(1, model_->viewCapacity());
  if (position < top) {
    ScrollTo(position);
  } else if (position >= top + rows) {
    ScrollTo(position - rows + 1);
  }
}

// The scroll bar, the view's cursor and its selection from the list's.
void HistoryWindow::SyncView() {
  // Clears syncing_ at its end instead of restoring it, so it must not be called inside another
  // syncing_ block: the rest of that block would run with signals live. Callers reset the flag
  // first and then call this.
  syncing_ = true;
  const std::size_t size = model_->size();
  const std::size_t rows = model_->viewCapacity();
  // The range is counted in rows. With 100 products and room for 16, the page is 16, a page step
  // is 15 so that one row stays in sight, and the greatest value is 84, which shows the last 16.
  scroll_->configure(static_cast<double>(model_->top()), 0, static_cast<double>(size), 1,
                     static_cast<double>(std::max<std::size_t>(1, rows > 1 ? rows - 1 : 1)),
                     static_cast<double>(std::min(rows, size)));
  scrollbar_.set_visible(size > rows);
  // The rows in view always fit: the view itself never scrolls up or down.
  if (auto inner = list_.get_vadjustment()) inner->set_value(0);

  const std::size_t top = model_->top();
  const std::size_t count = model_->viewCount();
  const std::optional<std::size_t> cursor = model_->cursor();
  // The cursor goes first, because setting it makes GTK select that row alone; the loop below then
  // restores the rest of the selection. A cursor outside the rows in view is left to the model.
  if (cursor && *cursor >= top && *cursor < top + count) {
    Gtk::TreePath shown;
    Gtk::TreeViewColumn* column = nullptr;
    list_.get_cursor(shown, column);
    const Gtk::TreePath wanted(std::to_string(*cursor - top));
    if (shown != wanted) list_.set_cursor(wanted);
  }
  auto selection = list_.get_selection();
  for (std::size_t row = 0; row < count; ++row) {
    const Gtk::TreePath path(std::to_string(row));
    const bool selected = model_->IsSelected(top + row);
    // Only rows that differ are touched, which spares needless selection changes and redraws.
    if (selected != selection->is_selected(path)) {
      if (selected) {
        selection->select(path);
      } else {
        selection->unselect(path);
      }
    }
  }
  syncing_ = false;
}

// The view's selection was changed from outside the window's input (an
// assistive tool, a test): the rows in view take it.
void HistoryWindow::TakeViewSelection() {
  // Takes over the rows in view only. Products selected further up or down stay selected in the
  // model, since the view knows nothing of them.
  auto selection = list_.get_selection();
  const std::size_t top = model_->top();
  for (std::size_t row = 0; row < model_->viewCount(); ++row)
    model_->Select(top + row, selection->is_selected(Gtk::TreePath(std::to_string(row))));
  SelectionChanged();
}

bool HistoryWindow::OnListButton(GdkEventButton* event) {
  // The headers are the view's own; the rows are the window's, as the view
  // knows only those in view.
  if (!list_.get_bin_window() || event->window != list_.get_bin_window()->gobj()) return false;
  // The view's own handler, which would take the focus, does not run once this one returns true,
  // so the focus is taken here for the list's keys to work.
  list_.grab_focus();
  // GTK sends an extra event for a double click besides its single presses. It is swallowed here,
  // as are the other mouse buttons, so neither reaches the view's own selection code.
  if (event->type != GDK_BUTTON_PRESS || (event->button != 1 && event->button != 3)) return true;
  Gtk::TreePath path;
  Gtk::TreeViewColumn* column = nullptr;
  int cellX = 0;
  int cellY = 0;
  // A click below the last row hits no path and changes nothing. The list is flat, so a valid path
  // has exactly one index.
  if (!list_.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path, column, cellX, cellY) ||
      path.size() != 1) {
    return true;
  }
  if (event->button == 3) {
    // The menu is for the product under the pointer, or for the selection
    // it belongs to.
    const std::size_t position = model_->top() + static_cast<std::size_t>(path[0]);
    if (!model_->IsSelected(position)) {
      model_->SelectOnly(position);
      model_->SetCursor(position, true);
      SyncView();
      SelectionChanged();
    }
    PopUpListMenu(reinterpret_cast<const GdkEvent*>(event));
    return true;
  }
  // The mark is toggled without selecting the row, so watching a product leaves the selection and
  // the chart alone.
  if (column == watchedColumn_) {
    ToggleWatched(path.to_string());
    return true;
  }
  const std::size_t position = model_->top() + static_cast<std::size_t>(path[0]);
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  // A click on the name of the one product selected edits it, as in a
  // spreadsheet's second click.
  if (column == nameColumn_ && mods == 0 && model_->selectedCount() == 1 && model_->IsSelected(position)) {
    model_->SetCursor(position, true);
    EditNameAtCursor();
    return true;
  }
  // Shift selects from the anchor to the clicked row, and Ctrl held with it is passed on to
  // SelectRange. Ctrl alone flips the one row, and a plain click makes it the whole selection.
  if (mods & GDK_SHIFT_MASK) {
    model_->SelectRange(model_->anchor(), position, (mods & GDK_CONTROL_MASK) != 0);
    model_->SetCursor(position, false);
  } else if (mods & GDK_CONTROL_MASK) {
    model_->Select(position, !model_->IsSelected(position));
    model_->SetCursor(position, true);
  } else {
    model_->SelectOnly(position);
    model_->SetCursor(position, true);
  }
  SyncView();
  SelectionChanged();
  return true;
}

bool HistoryWindow::OnListKey(GdkEventKey* event) {
  // The keys of a name being edited are its entry's.
  if (editingName_) return false;
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const bool shift = (mods & GDK_SHIFT_MASK) != 0;
  const bool control = (mods & GDK_CONTROL_MASK) != 0;
  const std::size_t size = model_->size();
  // One row less than fits, so a row of the old page remains visible: 16 rows in view move the
  // cursor by 15.
  const std::size_t page = std::max<std::size_t>(1, model_->viewCapacity() > 1 ? model_->viewCapacity() - 1 : 1);
  // Without a cursor the movement keys start from the first row in view; Down then lands on that
  // row itself instead of the one after it.
  const std::size_t from = model_->cursor().value_or(model_->top());
  std::optional<std::size_t> to;
  switch (event->keyval) {
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      AskToDeleteSelected();
      return true;
    case GDK_KEY_F2:
      EditNameAtCursor();
      return true;
    case GDK_KEY_Menu:
      PopUpListMenu(nullptr);
      return true;
    case GDK_KEY_F10:
      if (!shift) return false;
      PopUpListMenu(nullptr);
      return true;
    case GDK_KEY_a:
    case GDK_KEY_A:
      if (!control) return false;
      if (shift) {
        model_->UnselectAll();
      } else {
        model_->SelectAll();
      }
      SyncView();
      SelectionChanged();
      return true;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      if (!model_->cursor()) return true;
      if (control) {
        model_->Select(from, !model_->IsSelected(from));
      } else {
        model_->SelectOnly(from);
      }
      SyncView();
      SelectionChanged();
      return true;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      to = from > 0 ? from - 1 : 0;
      break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      to = model_->cursor() ? from + 1 : from;
      break;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      to = from > page ? from - page : 0;
      break;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      to = from + page;
      break;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      to = 0;
      break;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      to = size;
      break;
    default:
      return false;
  }
  // Has to come before the min: with no rows, size - 1 would wrap to the largest size_t. The keys
  // above may ask for a row past the end, and End asks for `size` itself, so with 50 rows it
  // becomes 49.
  if (size == 0) return true;
  const std::size_t target = std::min(*to, size - 1);
  if (shift) {
    model_->SelectRange(model_->anchor(), target, control);
    model_->SetCursor(target, false);
  } else if (control) {
    model_->SetCursor(target, true);  // moves the cursor only, as in GTK's lists
  } else {
    model_->SelectOnly(target);
    model_->SetCursor(target, true);
  }
  ShowCursor(target);
  SyncView();
  // Ctrl without Shift has moved only the cursor, so the chart needs no new read.
  if (shift || !control) SelectionChanged();
  return true;
}

bool HistoryWindow::OnListScroll(GdkEventScroll* event) {
  double rows = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      rows = -kWheelRows;
      break;
    case GDK_SCROLL_DOWN:
      rows = kWheelRows;
      break;
    case GDK_SCROLL_SMOOTH:
      if (event->delta_y == 0) return false;  // sideways: the view's own
      // Touchpads send fractions of a notch. A delta of 0.4 makes 1.2 rows: the list moves by 1
      // and about 0.2 stays in scrollRest_ for the next event. trunc rounds toward zero, so
      // scrolling up carries its remainder in the same way.
      scrollRest_ += event->delta_y * kWheelRows;
      rows = std::trunc(scrollRest_);
      scrollRest_ -= rows;
      break;
    default:
      return false;
  }
  const double top = std::clamp(static_cast<double>(model_->top()) + rows, 0.0, static_cast<double>(model_->size()));
  ScrollTo(static_cast<std::size_t>(top));
  return true;
}

// Called after the model's selection has changed or the list was read again. It reads the model,
// not the view, so the two need not agree yet, and it expects deleting_ to be up to date.
void HistoryWindow::SelectionChanged() {
  deleteButton_.set_sensitive(model_->selectedCount() > 0 && !deleting_);
  ShowSelectionInChart();
  MarkSelectedSeen();
}

void HistoryWindow::MarkSelectedSeen() {
  if (!worker_) return;
  // Stops at the number of lines the chart draws. With 25 products selected, the first 20 are
  // marked and the other five keep their marker, as their figures are not shown.
  for (std::size_t position : model_->SelectedPositions(kMostChartLines)) {
    const int64_t id = model_->ids()[position];
    const history::ProductSummary product = model_->At(position);
    // An empty SKU is a row not read yet. markingSeen_ holds the products whose write is still
    // out, so a selection that changes quickly does not send the same mark twice.
    if (product.sku.empty() || product.unseenAlerts == 0 || markingSeen_.count(id)) continue;
    markingSeen_.insert(id);
    Send(
        Kind::kWrite,
        [sku = product.sku](history::HistoryStore& store, history::ProductPages&) { return store.MarkAlertsSeen(sku); },
        [this, id](history::Error error) {
          markingSeen_.erase(id);
          // Not marked, the marker stays and goes at the next selection.
          if (error) return;
          model_->Reread(id);
          if (watchSettings_ && watchSettings_->get_visible()) watchSettings_->ReadAlerts();
        });
  }
}

void HistoryWindow::SetUpListMenu() {
  auto* percent = Gtk::manage(new Gtk::MenuItem("设置提醒阈值…(_T)", true));
  percent->signal_activate().connect([this] { AskAlertPercent(); });
  listMenu_.append(*percent);
  listMenu_.attach_to_widget(list_);
  listMenu_.show_all();
}

void HistoryWindow::PopUpListMenu(const GdkEvent* event) {
  if (model_->selectedCount() == 0 || !worker_) return;
  // With a mouse event the menu opens at the pointer. The keyboard passes none, and the menu opens
  // over the middle of the list.
  if (event) {
    listMenu_.popup_at_pointer(event);
  } else {
    listMenu_.popup_at_widget(&list_, Gdk::GRAVITY_CENTER, Gdk::GRAVITY_NORTH_WEST, nullptr);
  }
}

void HistoryWindow::AskAlertPercent() {
  // The ids are taken now and kept by the dialog's callback, so a selection that changes later
  // does not change which products get the threshold.
  std::vector<int64_t> ids = model_->SelectedIds();
  if (ids.empty() || !worker_) return;
  std::string what = "所选的" + std::to_string(ids.size()) + "个商品";
  std::optional<double> current;
  // A single product is named by its SKU, if its row is read, and its present threshold is handed
  // to the dialog. For several products no present value is given, as theirs may differ.
  if (ids.size() == 1) {
    const history::ProductSummary product = model_->At(model_->SelectedPositions(1).front());
    if (!product.sku.empty()) what = "商品 " + product.sku;
    current = product.alertPercent;
  }
  percentDialog_ = std::make_unique<AlertPercentDialog>(
      *this, what, current,
      [this, ids = std::move(ids)](std::optional<double> percent) { SaveAlertPercent(ids, percent); });
  percentDialog_->present();
}

void HistoryWindow::SaveAlertPercent(std::vector<int64_t> ids, std::optional<double> percent) {
  struct Saved {
    history::Error error;
    std::size_t count = 0;
  };
  Send(
      Kind::kWrite,
      [ids, percent](history::HistoryStore& store, history::ProductPages& pages) {
        history::Result<std::vector<std::string>> skus = pages.Skus(ids);
        if (skus.error) return Saved{std::move(skus.error)};
        Saved saved;
        for (const std::string& sku : skus.value) {
          // Assigns and tests in one step: the first failure ends the loop, and `count` holds the
          // products set before it.
          if ((saved.error = store.SetAlertPercent(sku, percent))) return saved;
          ++saved.count;
        }
        return saved;
      },
      [this, ids, percent](Saved saved) {
        // Done on failure too, since products ahead of the failing one may already have their new
        // threshold.
        for (int64_t id : ids) model_->Reread(id);
        if (saved.error) {
          ShowStatus("未能设置提醒阈值：" + ReasonText(saved.error.code));
          return;
        }
        const std::string what = std::to_string(saved.count) + "个商品";
        if (!percent) {
          ShowStatus(what + "改用默认提醒阈值");
        } else {
          char text[32];
          // %g drops trailing zeros: 20 is shown as 20% and 12.5 as 12.5%.
          std::snprintf(text, sizeof text, "%g%%", *percent);
          ShowStatus("已把" + what + "的提醒阈值设为" + text);
        }
      });
}

void HistoryWindow::OpenWatchSettings() {
  if (!watchSettings_) {
    // The dialog is built once and kept; later calls refresh it before showing it. Its callback
    // rereads the rows, because what it changes can alter what they show.
    watchSettings_ = std::make_unique<WatchSettingsDialog>(*this, watchPlaces_, worker_.get(), [this] {
      model_->RereadAll();
      list_.queue_draw();
    });
  } else {
    watchSettings_->Refresh();
  }
  watchSettings_->present();
}

std::vector<std::string> HistoryWindow::SelectedSkus() {
  std::vector<std::string> skus;
  for (std::size_t position : model_->SelectedPositions()) {
    std::string sku = model_->At(position).sku;
    // Rows not read yet have no SKU and are left out, so the result can be shorter than the
    // selection.
    if (!sku.empty()) skus.push_back(std::move(sku));
  }
  return skus;
}

void HistoryWindow::ShowSelectionInChart() {
  // Each call takes a new number and the reply compares it. It is raised before the early return
  // below, so clearing the selection also voids a read still under way, which would otherwise draw
  // its lines into the emptied chart.
  const int asked = ++chartAsked_;
  const std::size_t selected = model_->selectedCount();
  if (selected > kMostChartLines) {
    ShowStatus("已选" + std::to_string(selected) + "个商品，走势图显示前" + std::to_string(kMostChartLines) + "个");
  }
  std::vector<int64_t> ids;
  for (std::size_t position : model_->SelectedPositions(kMostChartLines)) ids.push_back(model_->ids()[position]);
  if (!worker_ || ids.empty()) {
    // With nothing to draw the chart is emptied at once, without a job, and its caption gives way
    // to the list's count.
    chart_.SetSeries({});
    ShowChartCaption(0);
    return;
  }
  struct Figures {
    history::Error error;
    std::vector<history::ProductSummary> products;
    std::vector<history::QueryRecord> records;
  };
  Send(
      Kind::kRead,
      [ids](history::HistoryStore& store, history::ProductPages& pages) {
        Figures figures;
        history::Result<std::vector<std::optional<history::ProductSummary>>> rows = pages.Rows(ids);
        if ((figures.error = rows.error)) return figures;
        std::vector<std::string> skus;
        for (auto& row : rows.value) {
          if (!row) continue;  // deleted since
          skus.push_back(row->sku);
          figures.products.push_back(std::move(*row));
        }
        history::Result<std::vector<history::QueryRecord>> records = store.RecordsOf(skus);
        // If the records fail, the products are still passed on and the chart shows lines without
        // points; if the rows failed above, it gets no lines at all.
        figures.error = std::move(records.error);
        figures.records = std::move(records.value);
        return figures;
      },
      [this, asked, selected](Figures figures) {
        if (asked != chartAsked_) return;  // the selection changed since
        if (figures.error) ShowStatus("无法读取所选商品的历史：" + ReasonText(figures.error.code));
        chart_.SetSeries(ChartSeriesOf(figures.products, figures.records));
        // Passes the number selected and not the number drawn, so the caption can take account of
        // products beyond the chart's limit. After an error the reason stays in the status line
        // instead.
        if (!figures.error) ShowChartCaption(selected);
      });
}

void HistoryWindow::SetUpView() {
  view_ = LoadHistoryViewSettings(viewSettingsPath_);
  const ScreenRect placed = OpeningPlace(WorkAreaAt(kPlaceX, kPlaceY), kOpeningSize, view_.size);
  set_default_size(placed.width, placed.height);
  move(placed.x, placed.y);
  chart_.SetFiguresFromZero(view_.figuresFromZero);
  figuresFromZeroButton_.set_active(view_.figuresFromZero);
  // Connected after set_active, so putting the remembered state on the button does not itself
  // write the settings file.
  figuresFromZeroButton_.signal_toggled().connect([this] {
    chart_.SetFiguresFromZero(figuresFromZeroButton_.get_active());
    RememberView();
  });
}

void HistoryWindow::RememberView() {
  // Starts from what was last saved, so a size that cannot be taken now, as with a maximized
  // window, keeps its earlier value.
  HistoryViewSettings now = view_;
  now.figuresFromZero = chart_.figuresFromZero();
  // A maximized window's size is the screen's; the one before it is kept.
  if (get_realized() && !is_maximized()) {
    int width = 0;
    int height = 0;
    get_size(width, height);
    // Smaller sides are not stored, as the parser would reject them when the file is read.
    if (width >= kLeastRememberedSide && height >= kLeastRememberedSide) now.size = WindowSize{width, height};
  }
  // Avoids a write when nothing changed. view_ follows only a successful save, so after a failed
  // one the difference remains and the next call tries again.
  if (now == view_) return;
  // Not written, the view is only not kept; the window goes on as it is.
  if (SaveHistoryViewSettings(viewSettingsPath_, now)) view_ = now;
}

void HistoryWindow::ShowChartCaption(std::size_t selected) {
  // An empty caption replaces the status only if the old caption is still what it shows. Words
  // from another action, such as a saved name, are thus left standing when the chart loses its
  // lines.
  const std::string caption = ChartCaption(chart_.series(), selected);
  if (!caption.empty()) {
    ShowStatus(caption);
  } else if (!caption_.empty() && status_.get_text() == caption_) {
    // The caption of a chart no longer shown gives way to the list's count.
    ShowStatus(CountText(model_->size(), Wish().filter));
  }
  caption_ = caption;
}

void HistoryWindow::ShowNotices(const std::vector<history::DamageNotice>& notices) {
  // Brings the bars in line with the notices by id: new ones get a bar, those already shown keep
  // theirs, and bars no longer listed are removed. Keeping a bar preserves its state, such as a
  // button made insensitive while its dismissal is saved.
  std::set<int64_t> listed;
  for (const history::DamageNotice& notice : notices) {
    listed.insert(notice.id);
    if (notices_.count(notice.id)) continue;
    auto bar = std::make_unique<Gtk::InfoBar>();
    bar->set_message_type(Gtk::MESSAGE_WARNING);
    auto* text = Gtk::manage(new Gtk::Label(NoticeText(notice)));
    text->set_line_wrap(true);
    text->set_xalign(0);
    text->set_selectable(true);
    if (auto* area = dynamic_cast<Gtk::Container*>(bar->get_content_area())) area->add(*text);
    bar->add_button("知道了", Gtk::RESPONSE_OK);
    bar->signal_response().connect([this, id = notice.id](int) { Dismiss(id); });
    noticeArea_.pack_start(*bar, false, false);
    bar->show_all();
    notices_.emplace(notice.id, std::move(bar));
  }
  // Dismissed in another window or program meanwhile.
  std::erase_if(notices_, [&](const auto& shown) { return !listed.count(shown.first); });
  noticeArea_.set_visible(!notices_.empty());
}

void HistoryWindow::Dismiss(int64_t id) {
  auto shown = notices_.find(id);
  if (shown == notices_.end() || !worker_) return;
  // Keeps a second press from sending the dismissal again while the first is out. If the write
  // fails the button works again; if it succeeds the bar goes.
  shown->second->set_response_sensitive(Gtk::RESPONSE_OK, false);
  Send(
      Kind::kWrite,
      [id](history::HistoryStore& store, history::ProductPages&) { return store.DismissDamageNotice(id); },
      [this, id](history::Error error) {
        // Looked up again instead of keeping the earlier iterator, because ShowNotices may have
        // removed this bar while the write ran.
        auto bar = notices_.find(id);
        if (bar == notices_.end()) return;
        if (error) {
          bar->second->set_response_sensitive(Gtk::RESPONSE_OK, true);
          ShowStatus("未能关闭损坏提示：" + ReasonText(error.code));
          return;
        }
        notices_.erase(bar);
        noticeArea_.set_visible(!notices_.empty());
      });
}

std::vector<Gtk::InfoBar*> HistoryWindow::noticeBars() {
  std::vector<Gtk::InfoBar*> bars;
  for (Gtk::Widget* child : noticeArea_.get_children()) {
    if (auto* bar = dynamic_cast<Gtk::InfoBar*>(child)) bars.push_back(bar);
  }
  return bars;
}

void HistoryWindow::ToggleWatched(const Glib::ustring& path) {
  if (!worker_) return;
  const Gtk::TreePath row(path);
  if (row.size() != 1 || row[0] < 0 || static_cast<std::size_t>(row[0]) >= model_->viewCount()) return;
  // The path counts rows in view, not in the list: with row 40 on top, path "3" is position 43.
  const std::size_t position = model_->top() + static_cast<std::size_t>(row[0]);
  const int64_t id = model_->ids()[position];
  const history::ProductSummary product = model_->At(position);
  // A row not read (yet) has nothing to toggle; a mark being saved is
  // toggled again once it is.
  if (product.sku.empty() || watchSaving_.count(id)) return;
  watchSaving_.insert(id);
  // The box shows the new mark once it is saved.
  const bool watched = !product.watched;
  Send(
      Kind::kWrite,
      [sku = product.sku, watched](history::HistoryStore& store, history::ProductPages&) {
        return store.SetWatched(sku, watched);
      },
      [this, id, sku = product.sku, watched](history::Error error) {
        watchSaving_.erase(id);
        if (error) {
          ShowStatus("未能修改关注：" + ReasonText(error.code));
          return;
        }
        model_->Reread(id);
        ShowStatus(std::string(watched ? "已关注 " : "已取消关注 ") + sku);
      });
}

void HistoryWindow::QueryWatched(bool replaceInput) {
  if (!worker_) return;
  // The first call passes replaceInput as given. If the query window answers that its input has
  // text not yet queried, the user is asked, and agreeing runs this method again with true. The
  // watched SKUs are then read anew, so marks changed during the question count.
  Send(
      Kind::kRead, [](history::HistoryStore& store, history::ProductPages&) { return store.WatchedSkus(); },
      [this, replaceInput](history::Result<std::vector<std::string>> watched) {
        if (watched.error) {
          ShowStatus("无法读取关注列表：" + ReasonText(watched.error.code));
          return;
        }
        if (watched.value.empty()) {
          ShowStatus("还没有关注的商品：在列表的“关注”一栏勾选商品");
          return;
        }
        if (!actions_.queryWatched) return;
        switch (actions_.queryWatched(watched.value, replaceInput)) {
          case WatchRun::kStarted:
            ShowStatus("已开始查询" + std::to_string(watched.value.size()) + "个关注的商品，进度见查询窗口");
            break;
          case WatchRun::kBatchRunning:
            ShowStatus("查询窗口正在批量查询，请等它结束或停止后再试");
            break;
          case WatchRun::kInputNotQueried:
            Ask("查询窗口的批量输入框里有尚未查询的内容，用关注的商品替换它吗？", "替换后，原来的内容不会保留。",
                "替换并查询", [this] { QueryWatched(true); });
            break;
        }
      });
}

void HistoryWindow::AskToDeleteSelected() {
  // Taken before the question is asked, so the products deleted are those the question was about,
  // whatever is selected when it is answered.
  std::vector<int64_t> ids = model_->SelectedIds();
  if (ids.empty() || !worker_ || deleting_) return;
  std::string what = std::to_string(ids.size()) + "个商品";
  if (ids.size() == 1) {
    const std::string sku = model_->At(model_->SelectedPositions(1).front()).sku;
    if (!sku.empty()) what = "商品 " + sku;
  }
  Ask("删除" + what + "的全部历史？", "已记录的月销和关注将被删除，无法恢复。", "删除",
      [this, ids = std::move(ids)] { DeleteProducts(ids); });
}

void HistoryWindow::Ask(const std::string& text, const std::string& detail, const std::string& yes,
                        std::function<void()> onYes) {
  // question_ holds one dialog, and a new question replaces an earlier one. The first false turns
  // markup off, so SKUs in the text are shown literally. The dialog does not block: Ask returns at
  // once, and onYes must own what it needs.
  question_ = std::make_unique<Gtk::MessageDialog>(*this, text, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
  question_->set_secondary_text(detail);
  question_->add_button("取消", Gtk::RESPONSE_CANCEL);
  question_->add_button(yes, Gtk::RESPONSE_YES);
  // Enter cancels, so a question about deleting or replacing is not agreed to by an absent-minded
  // key press.
  question_->set_default_response(Gtk::RESPONSE_CANCEL);
  question_->signal_response().connect([this, onYes = std::move(onYes)](int response) {
    question_->hide();
    // The dialog is in the middle of its own signal: it goes once that ends.
    Glib::signal_idle().connect_once(sigc::track_obj([this] { question_.reset(); }, *this));
    if (response == Gtk::RESPONSE_YES) onYes();
  });
  question_->show();
}

void HistoryWindow::DeleteProducts(std::vector<int64_t> ids) {
  // Stays set until the reply. The Delete key does not go through the button, so making the button
  // insensitive would not be enough; AskToDeleteSelected tests this flag as well.
  deleting_ = true;
  deleteButton_.set_sensitive(false);
  ShowStatus("正在删除" + std::to_string(ids.size()) + "个商品的历史…");
  struct Deleted {
    history::Error error;
    std::size_t count = 0;
  };
  // The rows stay as they are until the history has forgotten them, in one
  // transaction: all of them or, on failure, none.
  Send(
      Kind::kWrite,
      [ids = std::move(ids)](history::HistoryStore& store, history::ProductPages& pages) {
        // The window knows its products by id and the store deletes by SKU, so they are translated
        // first. A failure here ends the job before anything is deleted.
        history::Result<std::vector<std::string>> skus = pages.Skus(ids);
        if (skus.error) return Deleted{std::move(skus.error)};
        history::Error error = store.DeleteProducts(skus.value);
        return Deleted{std::move(error), skus.value.size()};
      },
      [this](Deleted deleted) {
        // Reset before SelectionChanged, which reads it to decide whether the delete button works
        // again.
        deleting_ = false;
        if (deleted.error) {
          ShowStatus("未能删除所选商品的历史：" + ReasonText(deleted.error.code));
          SelectionChanged();
          return;
        }
        model_->UnselectAll();
        SyncView();
        SelectionChanged();
        // The words go with the read instead of straight to the status line, where the new
        // listing's count would replace them.
        ReadList("已删除" + std::to_string(deleted.count) + "个商品的历史");
      });
}

void HistoryWindow::ChooseExportFile() {
  exportChooser_ =
      ChooseTableFile(*this, "导出月销历史", "月销历史.xlsx", [this](const std::string& path) { ExportShown(path); });
}

void HistoryWindow::ExportShown(const std::string& path) {
  ExportInBackground(path, "历史已导出到 ",
                     [](history::HistoryStore&, history::ProductPages& pages, std::span<const int64_t> ids,
                        std::string& reason) -> std::optional<Table> {
                       std::vector<HistoryRow> rows;
                       rows.reserve(ids.size());
                       // Covers the whole filtered list in its order, not just the rows in view or
                       // selected. For 10000 products it makes three reads, of 4096, 4096 and 1808
                       // rows.
                       for (std::size_t first = 0; first < ids.size(); first += kExportChunk) {
                         auto read = pages.Rows(ids.subspan(first, std::min(kExportChunk, ids.size() - first)));
                         if (read.error) {
                           reason = "无法读取历史：" + ReasonText(read.error.code);
                           return std::nullopt;
                         }
                         for (const auto& p : read.value) {
                           if (!p) continue;  // deleted since it was shown
                           // kMissing is the list's mark for a product with no time, not a time
                           // itself, so 0 is put in its place before the conversion.
                           const std::int64_t shownMs = ShownTimeMs(*p);
                           rows.push_back(HistoryRow{p->sku, p->latestFigure, p->previousFigure,
                                                     TimeOfMs(shownMs == ProductListModel::kMissing ? 0 : shownMs),
                                                     p->queryCount, p->name});
                         }
                       }
                       return HistoryTable(rows);
                     });
}

// Shared by both exports: `read` builds the table on the history's thread, or returns none and
// puts the cause in `reason`. Saving follows in the same job, and the reply tells one result, with
// `savedWords` ahead of the file's name.
void HistoryWindow::ExportInBackground(const std::string& path, std::string savedWords, ExportReader read) {
  if (!worker_) return;
  struct Exported {
    bool ok = false;
    std::string message;
  };
  // Read and written on the history's thread: a long list takes its time
  // there, not the window's.
  Send(
      Kind::kWrite,
      [ids = model_->ids(), path, options = exportOptions_, read = std::move(read)](history::HistoryStore& store,
                                                                                    history::ProductPages& pages) {
        // Covers both reading and saving: running out of memory in either becomes a failure
        // message for the reply.
        try {
          std::string reason;
          const std::optional<Table> table = read(store, pages, ids, reason);
          if (!table) return Exported{false, reason};
          const SaveResult saved = SaveTable(*table, path, options);
          return Exported{saved.ok(), SaveFailureText(saved)};
        } catch (const std::bad_alloc&) {
          return Exported{false, "内存不足"};
        }
      },
      [this, path, savedWords = std::move(savedWords)](Exported exported) {
        ShowStatus(exported.ok ? savedWords + Glib::filename_display_basename(path).raw()
                               : "导出失败：" + exported.message);
      });
}

void HistoryWindow::ShowStatus(const std::string& text) { status_.set_text(text); }

// The host matters only to FilterTerm, so with an empty filter there is nothing to read again.
void HistoryWindow::SetProductPageHost(Text host) {
  productPageHost_ = std::move(host);
  if (!filter_.get_text().empty()) ReadList();
}

std::string HistoryWindow::FilterTerm() const {
  std::string text = filter_.get_text().raw();
  // Text in which SkuOfLine finds a SKU, given the product page's host, is searched for by that
  // SKU. If it finds none, the text is used as typed. The text goes to GBK for that call and the
  // SKU comes back as UTF-8 for the search.
  if (!productPageHost_.empty()) {
    const Text sku = SkuOfLine(Utf8ToGbk(text), productPageHost_);
    if (!sku.empty()) return GbkToUtf8(sku);
  }
  return text;
}

void HistoryWindow::SetUpNameColumn() {
  auto* cell = Gtk::manage(new Gtk::CellRendererText);
  // Editable, but a click on a row only selects it (OnListButton); editing
  // starts from EditNameAtCursor.
  cell->property_editable() = true;
  cell->property_ellipsize() = Pango::ELLIPSIZE_END;
  cell->signal_editing_started().connect([this](Gtk::CellEditable* editable, const Glib::ustring& path) {
    const Gtk::TreePath row(path);
    if (row.size() != 1 || static_cast<std::size_t>(row[0]) >= model_->viewCount()) return;
    const std::size_t position = model_->top() + static_cast<std::size_t>(row[0]);
    // The id and SKU are fixed when editing starts. The list may be read again while the user
    // types, and the same row in view could then be another product, so the edited signal's path
    // is not relied on.
    editingName_ = true;
    editingId_ = model_->ids()[position];
    editingSku_ = model_->At(position).sku;
    if (auto* entry = dynamic_cast<Gtk::Entry*>(editable)) {
      entry->set_max_length(static_cast<int>(history::kMaxNameChars));
      entry->set_placeholder_text("名称或备注");
    }
  });
  cell->signal_edited().connect([this](const Glib::ustring&, const Glib::ustring& name) {
    // Accepts an edit only between its start and its end. The flag is cleared before saving, which
    // also gives Esc and the list's keys back their usual meaning.
    if (!editingName_) return;
    editingName_ = false;
    SaveNameOf(editingId_, editingSku_, name.raw());
  });
  cell->signal_editing_canceled().connect([this] { editingName_ = false; });

  nameColumn_ = Gtk::manage(new Gtk::TreeViewColumn("名称/备注"));
  nameColumn_->pack_start(*cell, true);
  nameColumn_->add_attribute(*cell, "text", ProductListModel::kName);
  nameColumn_->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
  nameColumn_->set_fixed_width(150);
  nameColumn_->set_resizable(true);
  nameColumn_->set_sort_column(ProductListModel::kName);
  list_.append_column(*nameColumn_);
  if (Gtk::Widget* header = nameColumn_->get_button())
    header->set_tooltip_text("你给商品起的名称或备注：选中商品后按F2或单击它的名称来编辑，回车保存，Esc取消");
}

void HistoryWindow::EditNameAtCursor() {
  std::optional<std::size_t> cursor = model_->cursor();
  // A selection made from outside (an assistive tool) does not move the
  // cursor: the first product selected is the one then.
  if ((!cursor || !model_->IsSelected(*cursor)) && model_->selectedCount() > 0) {
    cursor = model_->SelectedPositions(1).front();
    model_->SetCursor(*cursor, true);
  }
  if (!cursor || !worker_ || !nameColumn_) return;
  ShowCursor(*cursor);
  // The rows may not reach the cursor even after scrolling, and a path outside those in view would
  // name no row.
  if (*cursor < model_->top() || *cursor >= model_->top() + model_->viewCount()) return;
  // Setting the view's cursor selects its row in the view alone; the list's
  // selection is put back on the view at once.
  syncing_ = true;
  list_.set_cursor(Gtk::TreePath(std::to_string(*cursor - model_->top())), *nameColumn_, true);
  syncing_ = false;
  SyncView();
}

void HistoryWindow::SaveName(const Glib::ustring& path, const Glib::ustring& name) {
  const Gtk::TreePath row(path);
  if (row.size() != 1 || row[0] < 0 || static_cast<std::size_t>(row[0]) >= model_->viewCount()) return;
  const std::size_t position = model_->top() + static_cast<std::size_t>(row[0]);
  SaveNameOf(model_->ids()[position], model_->At(position).sku, name.raw());
}

void HistoryWindow::SaveNameOf(int64_t id, const std::string& sku, const std::string& name) {
  // A row not read (yet) has no product to name.
  if (!worker_ || sku.empty()) return;
  // The entry limits characters while this limit is in bytes, and UTF-8 takes several bytes for a
  // Chinese character, so the length is tested again before the write.
  if (name.size() > history::kMaxNameBytes) {
    ShowStatus("名称太长，未保存：最多" + std::to_string(history::kMaxNameChars) + "个字");
    return;
  }
  Send(
      Kind::kWrite,
      [sku, name](history::HistoryStore& store, history::ProductPages&) { return store.SetName(sku, name); },
      [this, id, sku](history::Error error) {
        if (error) {
          ShowStatus("未能保存 " + sku + " 的名称：" + ReasonText(error.code));
          return;
        }
        model_->Reread(id);
        ShowStatus("已保存 " + sku + " 的名称");
        // The name may move the product in the list or in or out of the
        // filter; a chart that shows it renames its line.
        int column = ProductListModel::kSku;
        GtkSortType order = GTK_SORT_ASCENDING;
        model_->GetSort(&column, &order);
        // Read again only when the name can affect the list: it is sorted by name, or a filter is
        // set. Otherwise rereading the one row is enough.
        if (column == ProductListModel::kName || !filter_.get_text().empty()) ReadList();
        SelectionChanged();
      });
}

void HistoryWindow::ChooseRecordsExportFile() {
  exportChooser_ = ChooseTableFile(*this, "导出全部查询记录", "月销记录.xlsx",
                                   [this](const std::string& path) { ExportRecordsShown(path); });
}

void HistoryWindow::ExportRecordsShown(const std::string& path) {
  ExportInBackground(
      path, "全部记录已导出到 ",
      [](history::HistoryStore& store, history::ProductPages& pages, std::span<const int64_t> ids,
         std::string& reason) -> std::optional<Table> {
        std::vector<HistoryRecordRow> rows;
        // Rows and records are fetched chunk by chunk, so one request covers at most kExportChunk
        // products. The records of a chunk follow those of the chunk before it.
        for (std::size_t first = 0; first < ids.size(); first += kExportChunk) {
          auto read = pages.Rows(ids.subspan(first, std::min(kExportChunk, ids.size() - first)));
          if (read.error) {
            reason = "无法读取历史：" + ReasonText(read.error.code);
            return std::nullopt;
          }
          std::vector<std::string> skus;
          // Records carry a SKU but not the product's name, so the names of this chunk are kept by
          // SKU to be joined to them below.
          std::map<std::string, std::string> names;
          for (const auto& p : read.value) {
            if (!p) continue;  // deleted since it was shown
            skus.push_back(p->sku);
            names[p->sku] = p->name;
          }
          auto records = store.RecordsOf(skus);
          if (records.error) {
            reason = "无法读取历史：" + ReasonText(records.error.code);
            return std::nullopt;
          }
          for (history::QueryRecord& r : records.value) {
            // Records without a figure are exported too, with their failure text, unlike in the
            // chart, which passes them over. The text can be moved because the record is not used
            // again.
            rows.push_back(HistoryRecordRow{r.sku, names[r.sku], TimeOfMs(r.timeMs), r.figure, std::move(r.failure)});
          }
        }
        return HistoryRecordTable(rows);
      });
}

}  // namespace jdsales
