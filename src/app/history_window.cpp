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
#include "app/table_file_chooser.h"
#include "app/window_layout.h"
#include "export/report_tables.h"
#include "export/save.h"
#include "platform/gui/desktop.h"

namespace jdsales {
namespace {

constexpr const char* kTitle = "月销历史 - jdsales";
constexpr const char* kLayoutPath = "/org/jdsales/app/history_window.ui";
constexpr ScreenRect kPlace{90, 90, 780, 600};
// The window's own writes (watch marks, deletes) run on the main loop: a
// write held up longer by the other program is reported, not waited out.
constexpr int kBusyTimeoutMs = 1000;
// More lines than this make the chart unreadable; the first ones are drawn.
constexpr std::size_t kMostChartLines = 12;

std::chrono::system_clock::time_point TimeOfMs(std::int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

}  // namespace

HistoryWindow::HistoryWindow(std::string historyPath, Actions actions)
    : HistoryWindow(std::move(historyPath), std::move(actions), LoadLayout(kLayoutPath)) {}

HistoryWindow::HistoryWindow(std::string historyPath, Actions actions, const Glib::RefPtr<Gtk::Builder>& layout)
    : store_(historyPath.empty() ? nullptr
                                 : std::make_unique<history::HistoryStore>(
                                       std::move(historyPath), history::StoreOptions{.busyTimeoutMs = kBusyTimeoutMs})),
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
    if (!refilling_) ShowSelectionInChart();
  });
  filter_.signal_search_changed().connect([this] { Reload(); });
  exportButton_.signal_clicked().connect([this] { ChooseExportFile(); });
  deleteButton_.signal_clicked().connect([this] { AskToDeleteSelected(); });
  queryWatchedButton_.signal_clicked().connect([this] { QueryWatched(); });
  list_.signal_key_press_event().connect(
      [this](GdkEventKey* key) {
        if (key->keyval != GDK_KEY_Delete && key->keyval != GDK_KEY_KP_Delete) return false;
        AskToDeleteSelected();
        return true;
      },
      false);

  Reload();
  show_all();
}

HistoryWindow::~HistoryWindow() = default;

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
  watched->add_attribute(*watchedCell, "active", ProductListModel::kWatched);
  fixed(watched, 48, ProductListModel::kWatched);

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
  textColumn("最新月销", ProductListModel::kLatestText, ProductListModel::kLatest, 90, true);
  textColumn("上次月销", ProductListModel::kPreviousText, ProductListModel::kPrevious, 90, true);
  textColumn("变化", ProductListModel::kChangeText, ProductListModel::kChange, 80, true,
             ProductListModel::kChangeColour);
  textColumn("最新时间", ProductListModel::kTimeText, ProductListModel::kTime, 160, false);
  textColumn("查询次数", ProductListModel::kCount, ProductListModel::kCount, 80, true);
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
    const std::size_t count = products.value.size();
    FillList(std::move(products.value));
    std::string note;
    if (const auto damage = store_->TakeDamage()) {
      note = "历史文件已损坏，已另存为" + Glib::path_get_basename(damage->keptAsidePath) + "并新建了历史；";
    }
    if (products.error) {
      ShowStatus(note + "无法读取历史：" + HistoryReasonText(products.error.code));
    } else if (count == 0) {
      ShowStatus(note +
                 (filter_.get_text().empty() ? "还没有查询记录" : "没有SKU含“" + filter_.get_text() + "”的商品"));
    } else {
      ShowStatus(note + "共" + std::to_string(count) + "个商品；选择商品查看月销走势");
    }
  } catch (const std::bad_alloc&) {
    FillList({});
    ShowStatus("无法读取历史：内存不足");
  }
}

void HistoryWindow::FillList(std::vector<history::ProductSummary> products) {
  const std::vector<std::string> selected = model_ ? SelectedSkus() : std::vector<std::string>();
  int sortColumn = ProductListModel::kSku;
  GtkSortType order = GTK_SORT_ASCENDING;
  if (model_) model_->GetSort(&sortColumn, &order);

  // A new model in the sort order the user chose; the view takes it whole.
  // The selection changes row by row meanwhile; the chart follows once.
  refilling_ = true;
  auto model = std::make_unique<ProductListModel>(std::move(products), sortColumn, order);
  gtk_tree_view_set_model(list_.gobj(), model->gobj());
  model_ = std::move(model);
  exportButton_.set_sensitive(model_->size() > 0);

  if (!selected.empty()) {
    const std::set<std::string> wanted(selected.begin(), selected.end());
    auto selection = list_.get_selection();
    for (std::size_t position = 0; position < model_->size(); ++position) {
      if (wanted.count(model_->At(position).sku)) selection->select(Gtk::TreePath(std::to_string(position)));
    }
  }
  refilling_ = false;
  ShowSelectionInChart();
}

std::vector<std::string> HistoryWindow::SelectedSkus() {
  std::vector<std::string> skus;
  if (!model_) return skus;
  for (const Gtk::TreePath& path : list_.get_selection()->get_selected_rows()) {
    if (path.size() == 1 && static_cast<std::size_t>(path[0]) < model_->size()) skus.push_back(model_->At(path[0]).sku);
  }
  return skus;
}

void HistoryWindow::ShowSelectionInChart() {
  std::vector<std::string> skus = SelectedSkus();
  if (skus.size() > kMostChartLines) {
    ShowStatus("已选" + std::to_string(skus.size()) + "个商品，走势图显示前" + std::to_string(kMostChartLines) + "个");
    skus.resize(kMostChartLines);
  }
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
  const Gtk::TreePath row(path);
  if (row.size() != 1 || row[0] < 0 || static_cast<std::size_t>(row[0]) >= model_->size()) return;
  const std::size_t position = static_cast<std::size_t>(row[0]);
  const history::ProductSummary& product = model_->At(position);
  const bool watched = !product.watched;
  if (const history::Error error = store_->SetWatched(product.sku, watched)) {
    ShowStatus("未能修改关注：" + HistoryReasonText(error.code));
    return;
  }
  model_->SetWatched(position, watched);
  ShowStatus(std::string(watched ? "已关注 " : "已取消关注 ") + product.sku);
}

void HistoryWindow::QueryWatched(bool replaceInput) {
  if (!store_) return;
  history::Result<std::vector<std::string>> watched = store_->WatchedSkus();
  if (watched.error) {
    ShowStatus("无法读取关注列表：" + HistoryReasonText(watched.error.code));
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
}

void HistoryWindow::AskToDeleteSelected() {
  const std::vector<std::string> skus = SelectedSkus();
  if (skus.empty() || !store_) return;
  const std::string what = skus.size() == 1 ? "商品 " + skus.front() : std::to_string(skus.size()) + "个商品";
  Ask("删除" + what + "的全部历史？", "已记录的月销和关注将被删除，无法恢复。", "删除",
      [this, skus] { DeleteProducts(skus); });
}

void HistoryWindow::Ask(const std::string& text, const std::string& detail, const std::string& yes,
                        std::function<void()> onYes) {
  question_ = std::make_unique<Gtk::MessageDialog>(*this, text, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
  question_->set_secondary_text(detail);
  question_->add_button("取消", Gtk::RESPONSE_CANCEL);
  question_->add_button(yes, Gtk::RESPONSE_YES);
  question_->set_default_response(Gtk::RESPONSE_CANCEL);
  question_->signal_response().connect([this, onYes = std::move(onYes)](int response) {
    question_->hide();
    // The dialog is in the middle of its own signal: it goes once that ends.
    Glib::signal_idle().connect_once([this] { question_.reset(); });
    if (response == Gtk::RESPONSE_YES) onYes();
  });
  question_->show();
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
  exportChooser_ =
      ChooseTableFile(*this, "导出月销历史", "月销历史.xlsx", [this](const std::string& path) { ExportShown(path); });
}

bool HistoryWindow::ExportShown(const std::string& path) {
  try {
    std::vector<HistoryRow> rows;
    for (std::size_t position = 0; model_ && position < model_->size(); ++position) {
      const history::ProductSummary& p = model_->At(position);
      const std::int64_t shownMs = ShownTimeMs(p);
      rows.push_back(HistoryRow{p.sku, p.latestFigure, p.previousFigure,
                                TimeOfMs(shownMs == ProductListModel::kMissing ? 0 : shownMs), p.queryCount});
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
