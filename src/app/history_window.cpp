#include "app/history_window.h"

#include <glibmm/convert.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/treeviewcolumn.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <set>
#include <utility>

#include "app/history_recording.h"
#include "app/window_layout.h"
#include "export/report_tables.h"
#include "export/save.h"
#include "platform/gui/desktop.h"

namespace jdsales {
namespace {

constexpr const char* kTitle = "月销历史 - jdsales";
constexpr const char* kLayoutPath = "/org/jdsales/app/history_window.ui";
constexpr ScreenRect kPlace{90, 90, 780, 600};
// More lines than this make the chart unreadable; the first ones are drawn.
constexpr std::size_t kMostChartLines = 12;

std::string FigureText(const std::optional<std::int64_t>& figure) {
  return figure ? std::to_string(*figure) : std::string();
}

std::string ChangeText(const std::optional<std::int64_t>& change) {
  if (!change) return {};
  return *change > 0 ? "+" + std::to_string(*change) : std::to_string(*change);
}

std::chrono::system_clock::time_point TimeOfMs(std::int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

// All-digit SKUs in numeric order (shorter first, then by digits); others
// after them, by their bytes.
int CompareSkus(const std::string& a, const std::string& b) {
  auto allDigits = [](const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const bool da = allDigits(a);
  const bool db = allDigits(b);
  if (da != db) return da ? -1 : 1;
  if (da && a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

gint CompareSkuRows(GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, gpointer) {
  gchar* skuA = nullptr;
  gchar* skuB = nullptr;
  gtk_tree_model_get(model, a, HistoryWindow::kSku, &skuA, -1);
  gtk_tree_model_get(model, b, HistoryWindow::kSku, &skuB, -1);
  const int order = CompareSkus(skuA ? skuA : "", skuB ? skuB : "");
  g_free(skuA);
  g_free(skuB);
  return order;
}

Glib::RefPtr<Gtk::ListStore> NewModel() {
  GType types[HistoryWindow::kColumnCount];
  for (GType& type : types) type = G_TYPE_INT64;
  types[HistoryWindow::kWatched] = G_TYPE_BOOLEAN;
  for (int column : {HistoryWindow::kSku, HistoryWindow::kLatestText, HistoryWindow::kPreviousText,
                     HistoryWindow::kChangeText, HistoryWindow::kTimeText})
    types[column] = G_TYPE_STRING;
  GtkListStore* store = gtk_list_store_newv(HistoryWindow::kColumnCount, types);
  gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(store), HistoryWindow::kSku, CompareSkuRows, nullptr, nullptr);
  return Glib::wrap(store);
}

}  // namespace

HistoryWindow::HistoryWindow(std::string historyPath, Actions actions)
    : HistoryWindow(std::move(historyPath), std::move(actions), LoadLayout(kLayoutPath)) {}

HistoryWindow::HistoryWindow(std::string historyPath, Actions actions, const Glib::RefPtr<Gtk::Builder>& layout)
    : store_(historyPath.empty() ? nullptr : std::make_unique<history::HistoryStore>(std::move(historyPath))),
      actions_(std::move(actions)),
      content_(LayoutWidget<Gtk::Box>(layout, "history_content")),
      filter_(LayoutWidget<Gtk::SearchEntry>(layout, "筛选")),
      queryWatchedButton_(LayoutWidget<Gtk::Button>(layout, "按钮_查询关注")),
      deleteButton_(LayoutWidget<Gtk::Button>(layout, "按钮_删除")),
      exportButton_(LayoutWidget<Gtk::Button>(layout, "按钮_导出历史")),
      list_(LayoutWidget<Gtk::TreeView>(layout, "商品列表")),
      chartFrame_(LayoutWidget<Gtk::Frame>(layout, "走势图框")),
      status_(LayoutWidget<Gtk::Label>(layout, "历史状态")) {
  set_title(kTitle);
  const ScreenRect placed = FitInto(kPlace, WorkAreaAt(kPlace.x, kPlace.y));
  set_default_size(placed.width, placed.height);
  move(placed.x, placed.y);
  add(content_);
  chartFrame_.add(chart_);

  SetUpColumns();
  list_.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
  list_.get_selection()->signal_changed().connect([this] {
    deleteButton_.set_sensitive(list_.get_selection()->count_selected_rows() > 0);
    ShowSelectionInChart();
  });
  filter_.signal_search_changed().connect([this] { Reload(); });
  exportButton_.signal_clicked().connect([this] { ChooseExportFile(); });
  deleteButton_.signal_clicked().connect([this] { AskToDeleteSelected(); });
  queryWatchedButton_.signal_clicked().connect([this] { QueryWatched(); });

  Reload();
  show_all();
}

HistoryWindow::~HistoryWindow() = default;

std::int64_t HistoryWindow::Int64At(const Gtk::TreeIter& row, int column) {
  gint64 value = 0;
  gtk_tree_model_get(row.get_model_gobject(), const_cast<GtkTreeIter*>(row.get_gobject_if_not_end()), column, &value,
                     -1);
  return value;
}

bool HistoryWindow::on_delete_event(GdkEventAny*) {
  // Kept for the next 历史: it opens again where the user left it.
  hide();
  return true;
}

void HistoryWindow::SetUpColumns() {
  // Fixed sizes let the list draw only the rows in view, however many
  // products the history holds.
  auto fixed = [this](Gtk::TreeViewColumn* column, int width, int sortColumn) {
    column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    column->set_fixed_width(width);
    column->set_resizable(true);
    column->set_sort_column(sortColumn);
    list_.append_column(*column);
  };

  auto* watchedCell = Gtk::manage(new Gtk::CellRendererToggle);
  watchedCell->signal_toggled().connect([this](const Glib::ustring& path) { ToggleWatched(path); });
  auto* watched = Gtk::manage(new Gtk::TreeViewColumn("关注"));
  watched->pack_start(*watchedCell, false);
  watched->add_attribute(*watchedCell, "active", kWatched);
  fixed(watched, 48, kWatched);

  auto textColumn = [&](const char* title, int shown, int sortBy, int width, bool number) {
    auto* cell = Gtk::manage(new Gtk::CellRendererText);
    if (number) cell->property_xalign() = 1.0;
    auto* column = Gtk::manage(new Gtk::TreeViewColumn(title));
    column->pack_start(*cell, true);
    column->add_attribute(*cell, "text", shown);
    fixed(column, width, sortBy);
  };
  textColumn("SKU", kSku, kSku, 140, false);
  textColumn("最新月销", kLatestText, kLatest, 90, true);
  textColumn("上次月销", kPreviousText, kPrevious, 90, true);
  textColumn("变化", kChangeText, kChange, 80, true);
  textColumn("最新时间", kTimeText, kTime, 160, false);
  textColumn("查询次数", kCount, kCount, 80, true);
  list_.set_fixed_height_mode(true);
}

void HistoryWindow::Reload() {
  try {
    if (!store_) {
      FillList({});
      ShowStatus("没有可用的数据文件夹，历史无法保存或读取");
      return;
    }
    history::Result<std::vector<history::ProductSummary>> products = store_->Products(filter_.get_text().raw());
    FillList(products.value);
    std::string note;
    if (const std::string aside = store_->TakeKeptAside(); !aside.empty()) {
      note = "历史文件已损坏，已另存为" + Glib::path_get_basename(aside) + "并新建了历史；";
    }
    if (products.error) {
      ShowStatus(note + "无法读取历史：" + HistoryReasonText(products.error.code));
    } else if (products.value.empty()) {
      ShowStatus(note +
                 (filter_.get_text().empty() ? "还没有查询记录" : "没有SKU含“" + filter_.get_text() + "”的商品"));
    } else {
      ShowStatus(note + "共" + std::to_string(products.value.size()) + "个商品；选择商品查看月销走势");
    }
  } catch (const std::bad_alloc&) {
    FillList({});
    ShowStatus("无法读取历史：内存不足");
  }
}

void HistoryWindow::FillList(const std::vector<history::ProductSummary>& products) {
  const std::vector<std::string> selected = model_ ? SelectedSkus() : std::vector<std::string>();
  int sortColumn = kSku;
  Gtk::SortType order = Gtk::SORT_ASCENDING;
  if (model_) model_->get_sort_column_id(sortColumn, order);

  // A fresh model filled before the view sees it and sorted once at the end:
  // no per-row signals to the view, no sorting while rows go in.
  Glib::RefPtr<Gtk::ListStore> model = NewModel();
  GtkListStore* store = model->gobj();
  int columns[kColumnCount];
  for (int c = 0; c < kColumnCount; ++c) columns[c] = c;
  GValue values[kColumnCount] = {};
  g_value_init(&values[kWatched], G_TYPE_BOOLEAN);
  for (int c : {kSku, kLatestText, kPreviousText, kChangeText, kTimeText}) g_value_init(&values[c], G_TYPE_STRING);
  for (int c : {kLatest, kPrevious, kChange, kTime, kCount}) g_value_init(&values[c], G_TYPE_INT64);
  for (const history::ProductSummary& product : products) {
    const std::int64_t shownTime = product.latestFigureTimeMs.value_or(product.lastQueriedMs.value_or(kMissing));
    const std::string latest = FigureText(product.latestFigure);
    const std::string previous = FigureText(product.previousFigure);
    const std::string change = ChangeText(product.change);
    const std::string time = shownTime == kMissing ? std::string() : LocalTimeText(TimeOfMs(shownTime));
    g_value_set_boolean(&values[kWatched], product.watched);
    g_value_set_static_string(&values[kSku], product.sku.c_str());
    g_value_set_static_string(&values[kLatestText], latest.c_str());
    g_value_set_int64(&values[kLatest], product.latestFigure.value_or(kMissing));
    g_value_set_static_string(&values[kPreviousText], previous.c_str());
    g_value_set_int64(&values[kPrevious], product.previousFigure.value_or(kMissing));
    g_value_set_static_string(&values[kChangeText], change.c_str());
    g_value_set_int64(&values[kChange], product.change.value_or(kMissing));
    g_value_set_static_string(&values[kTimeText], time.c_str());
    g_value_set_int64(&values[kTime], shownTime);
    g_value_set_int64(&values[kCount], product.queryCount);
    GtkTreeIter iter;
    gtk_list_store_insert_with_valuesv(store, &iter, -1, columns, values, kColumnCount);
  }
  for (GValue& value : values) g_value_unset(&value);
  model->set_sort_column(sortColumn, order);

  model_ = model;
  list_.set_model(model_);

  if (!selected.empty()) {
    const std::set<std::string> wanted(selected.begin(), selected.end());
    auto selection = list_.get_selection();
    for (const Gtk::TreeRow& row : model_->children()) {
      Glib::ustring sku;
      row.get_value(kSku, sku);
      if (wanted.count(sku.raw())) selection->select(row);
    }
  }
  ShowSelectionInChart();
}

std::vector<std::string> HistoryWindow::SelectedSkus() {
  std::vector<std::string> skus;
  if (!model_) return skus;
  for (const Gtk::TreePath& path : list_.get_selection()->get_selected_rows()) {
    Glib::ustring sku;
    model_->get_iter(path)->get_value(kSku, sku);
    skus.push_back(sku.raw());
  }
  return skus;
}

void HistoryWindow::ShowSelectionInChart() {
  std::vector<std::string> skus = SelectedSkus();
  if (skus.size() > kMostChartLines) skus.resize(kMostChartLines);
  std::vector<ChartSeries> series;
  if (store_ && !skus.empty()) {
    history::Result<std::vector<history::QueryRecord>> records = store_->RecordsOf(skus);
    if (records.error) ShowStatus("无法读取所选商品的历史：" + HistoryReasonText(records.error.code));
    for (const std::string& sku : skus) series.push_back(ChartSeries{sku, {}});
    for (const history::QueryRecord& record : records.value) {
      if (!record.figure) continue;
      auto line =
          std::find_if(series.begin(), series.end(), [&](const ChartSeries& s) { return s.label == record.sku; });
      if (line != series.end()) line->points.push_back(ChartPoint{record.timeMs, *record.figure});
    }
  }
  chart_.SetSeries(std::move(series));
}

void HistoryWindow::ToggleWatched(const Glib::ustring& path) {
  if (!store_ || !model_) return;
  Gtk::TreeIter iter = model_->get_iter(path);
  if (!iter) return;
  Glib::ustring sku;
  bool watched = false;
  iter->get_value(kSku, sku);
  iter->get_value(kWatched, watched);
  if (const history::Error error = store_->SetWatched(sku.raw(), !watched)) {
    ShowStatus("未能修改关注：" + HistoryReasonText(error.code));
    return;
  }
  iter->set_value(kWatched, !watched);
  ShowStatus(std::string(watched ? "已取消关注 " : "已关注 ") + sku.raw());
}

void HistoryWindow::QueryWatched() {
  if (!store_) return;
  history::Result<std::vector<std::string>> watched = store_->WatchedSkus();
  if (watched.error) {
    ShowStatus("无法读取关注列表：" + HistoryReasonText(watched.error.code));
  } else if (watched.value.empty()) {
    ShowStatus("还没有关注的商品：在列表的“关注”一栏勾选商品");
  } else if (!actions_.queryWatched || !actions_.queryWatched(watched.value)) {
    ShowStatus("查询窗口正在批量查询，请等它结束或停止后再试");
  } else {
    ShowStatus("已开始查询" + std::to_string(watched.value.size()) + "个关注的商品，进度见查询窗口");
  }
}

void HistoryWindow::AskToDeleteSelected() {
  const std::vector<std::string> skus = SelectedSkus();
  if (skus.empty() || !store_) return;
  const std::string what = skus.size() == 1 ? "商品 " + skus.front() : std::to_string(skus.size()) + "个商品";
  deleteQuestion_ = std::make_unique<Gtk::MessageDialog>(*this, "删除" + what + "的全部历史？", false,
                                                         Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
  deleteQuestion_->set_secondary_text("已记录的月销和关注将被删除，无法恢复。");
  deleteQuestion_->add_button("取消", Gtk::RESPONSE_CANCEL);
  deleteQuestion_->add_button("删除", Gtk::RESPONSE_YES);
  deleteQuestion_->set_default_response(Gtk::RESPONSE_CANCEL);
  deleteQuestion_->signal_response().connect([this, skus](int response) {
    deleteQuestion_->hide();
    // The dialog is in the middle of its own signal: it goes once that ends.
    Glib::signal_idle().connect_once([this] { deleteQuestion_.reset(); });
    if (response == Gtk::RESPONSE_YES) DeleteProducts(skus);
  });
  deleteQuestion_->show();
}

void HistoryWindow::DeleteProducts(const std::vector<std::string>& skus) {
  std::size_t deleted = 0;
  history::Error failure;
  for (const std::string& sku : skus) {
    if (history::Error error = store_->DeleteProduct(sku)) {
      failure = std::move(error);
    } else {
      ++deleted;
    }
  }
  list_.get_selection()->unselect_all();
  Reload();
  if (failure) {
    ShowStatus("已删除" + std::to_string(deleted) + "个商品的历史，其余未能删除：" + HistoryReasonText(failure.code));
  } else {
    ShowStatus("已删除" + std::to_string(deleted) + "个商品的历史");
  }
}

void HistoryWindow::ChooseExportFile() {
  exportChooser_ = Gtk::FileChooserNative::create("导出月销历史", *this, Gtk::FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  exportChooser_->set_modal(true);
  exportChooser_->set_do_overwrite_confirmation(true);
  exportChooser_->set_current_name("月销历史.xlsx");
  auto xlsx = Gtk::FileFilter::create();
  xlsx->set_name("Excel 工作簿 (*.xlsx)");
  xlsx->add_pattern("*.xlsx");
  exportChooser_->add_filter(xlsx);
  auto csv = Gtk::FileFilter::create();
  csv->set_name("CSV 文件 (*.csv)");
  csv->add_pattern("*.csv");
  exportChooser_->add_filter(csv);
  exportChooser_->signal_response().connect([this, csv](int response) {
    if (response != Gtk::RESPONSE_ACCEPT) return;
    std::string path = exportChooser_->get_filename();
    if (!ExportFormatForPath(path)) path += exportChooser_->get_filter() == csv ? ".csv" : ".xlsx";
    ExportShown(path);
  });
  exportChooser_->show();
}

bool HistoryWindow::ExportShown(const std::string& path) {
  try {
    std::vector<HistoryRow> rows;
    if (model_) {
      for (const Gtk::TreeRow& row : model_->children()) {
        Glib::ustring sku;
        row.get_value(kSku, sku);
        const std::int64_t latest = Int64At(row, kLatest);
        const std::int64_t previous = Int64At(row, kPrevious);
        const std::int64_t time = Int64At(row, kTime);
        const std::int64_t count = Int64At(row, kCount);
        auto figure = [](std::int64_t v) { return v == kMissing ? std::nullopt : std::optional<std::int64_t>(v); };
        rows.push_back(
            HistoryRow{sku.raw(), figure(latest), figure(previous), TimeOfMs(time == kMissing ? 0 : time), count});
      }
    }
    const SaveResult saved = SaveTable(HistoryTable(rows), path);
    ShowStatus(saved.ok() ? "历史已导出到 " + Glib::filename_display_basename(path).raw()
                          : "导出失败：" + saved.message);
    return saved.ok();
  } catch (const std::bad_alloc&) {
    ShowStatus("导出失败：内存不足");
    return false;
  }
}

void HistoryWindow::ShowStatus(const std::string& text) { status_.set_text(text); }

}  // namespace jdsales
