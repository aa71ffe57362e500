// The history window over a real history file, under the test display: the
// rows each product gets, sorting, the filter, the chart of the selection
// (kept as a screenshot), export read back by an independent reader,
// deleting (asked first, done off the main loop while another connection
// holds the lock), the watch list and its re-query, the query window's and
// another connection's figures arriving while the window is open, damage
// notices on top until dismissed, the status line's words on the chart, the
// figure under the pointer (kept as a screenshot), the figure axis from zero,
// the window's size and chart option kept between runs, and the list over a
// few thousand products read by pages: every order and the filter against a
// plain sort, scrolling and selecting beyond the rows in view.
#include "app/history_window.h"

#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/entry.h>
#include <gtkmm/infobar.h>
#include <gtkmm/treeviewcolumn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/history_file_recorder.h"
#include "app/history_view_settings.h"
#include "app/query_window.h"
#include "export/read_back.h"
#include "export/report_tables.h"
#include "history/history_fixture.h"
#include "key_press.h"
#include "main_loop_wait.h"
#include "platform/data_folder.h"
#include "platform/gui/desktop.h"
#include "platform/gui/window_system.h"
#include "support/test_paths.h"
#include "window_screenshot.h"

namespace jdsales {
namespace {

using history::test::Figure;
using history::test::TempFolder;

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kStart = 1'765'000'000'000;

history::QueryRecord Failed(const std::string& sku, std::int64_t timeMs) {
  history::QueryRecord r;
  r.sku = sku;
  r.inputLine = sku;
  r.failure = "服务器错误";
  r.timeMs = timeMs;
  return r;
}

using test::RunUntil;
using test::Settle;

// The list's column with the header `title`; the test fails without one.
Gtk::TreeViewColumn* ColumnTitled(Gtk::TreeView& list, const std::string& title) {
  for (Gtk::TreeViewColumn* column : list.get_columns()) {
    if (column->get_title() == title) return column;
  }
  ADD_FAILURE() << "no column " << title;
  return list.get_column(0);
}

// Answers {"data":{"totalUV":<sku>}} from the main loop soon after each
// request, as the engine hands its answers back.
class PromptEstimator : public AsyncEstimator {
 public:
  EstimateId Start(std::string_view sku, Done done) override {
    const EstimateId id = next_++;
    out_[id] = Glib::signal_idle().connect([this, id, sku = std::string(sku), done = std::move(done)] {
      out_.erase(id);
      const EstimateOutcome outcome{EstimateFailure::kNone, 200, "application/json"};
      done(InterpretEstimate("{\"data\":{\"totalUV\":" + sku + "}}", outcome), outcome);
      return false;
    });
    return id;
  }
  void Cancel(EstimateId id) override {
    if (auto it = out_.find(id); it != out_.end()) {
      it->second.disconnect();
      out_.erase(it);
    }
  }
  void CancelAll() override {
    for (auto& [id, c] : out_) c.disconnect();
    out_.clear();
  }

 private:
  std::map<EstimateId, sigc::connection> out_;
  EstimateId next_ = 1;
};

class HistoryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !InitWindowSystem()) GTEST_SKIP() << "needs a display";
    path_ = folder_.File("history.sqlite");
    history::HistoryStore store(path_);
    // Known answers: figures over three days, failures among them, one
    // product watched.
    const std::vector<history::QueryRecord> records = {
        Figure("100012243776", 500, kStart),
        Figure("100012243776", 650, kStart + kDay),
        Figure("100012243776", 600, kStart + 2 * kDay),
        Figure("99", 10, kStart),
        Failed("99", kStart + kDay),
        Figure("100006723433", 2000, kStart),
        Figure("100006723433", 2500, kStart + 2 * kDay),
        Failed("5000", kStart + kDay),
    };
    ASSERT_FALSE(store.RecordBatch(records));
    ASSERT_FALSE(store.SetWatched("100006723433", true));
    window_ = std::make_unique<HistoryWindow>(
        path_, HistoryWindow::Actions{[this](const std::vector<std::string>& skus, bool replaceInput) {
          asked_.push_back(skus);
          replaced_.push_back(replaceInput);
          return answer_;
        }});
    Settle();
    WaitForTheHistory();
  }
  void TearDown() override {
    window_.reset();
    Settle(50);
  }

  // Runs the main loop until the window's work on the history's thread is
  // back.
  void WaitForTheHistory() {
    ASSERT_TRUE(RunUntil([&] { return !window_->busy(); }));
  }

  std::vector<std::string> Column(ProductListModel::Column column) {
    std::vector<std::string> values;
    for (std::size_t position = 0; position < window_->model()->size(); ++position) {
      if (column == ProductListModel::kWatched) {
        values.push_back(window_->model()->At(position).watched ? "watched" : "");
      } else {
        values.push_back(window_->model()->TextAt(position, column));
      }
    }
    return values;
  }
  std::vector<std::string> Skus() { return Column(ProductListModel::kSku); }
  // Types into the filter and waits for the list read with it (the entry
  // tells its change after a pause).
  void Filter(const std::string& text) {
    window_->filter().set_text(text);
    ASSERT_TRUE(RunUntil([&] { return window_->busy(); }));
    WaitForTheHistory();
  }
  void Click(const char* title) {
    ColumnTitled(window_->list(), title)->clicked();
    WaitForTheHistory();
  }
  void SelectSkus(const std::vector<std::string>& skus) {
    auto selection = window_->list().get_selection();
    selection->unselect_all();
    for (std::size_t row = 0; row < window_->model()->viewCount(); ++row) {
      if (std::find(skus.begin(), skus.end(), window_->model()->At(window_->model()->top() + row).sku) != skus.end())
        selection->select(Gtk::TreePath(std::to_string(row)));
    }
    WaitForTheHistory();
  }

  TempFolder folder_;
  std::string path_;
  std::unique_ptr<HistoryWindow> window_;
  std::vector<std::vector<std::string>> asked_;
  std::vector<bool> replaced_;
  HistoryWindow::WatchRun answer_ = HistoryWindow::WatchRun::kStarted;
};

TEST_F(HistoryWindowTest, OneRowPerProductWithItsLatestPreviousAndChange) {
  EXPECT_EQ(window_->get_title(), "月销历史 - jdsales");
  EXPECT_EQ(Skus(), (std::vector<std::string>{"99", "5000", "100006723433", "100012243776"}));
  EXPECT_EQ(Column(ProductListModel::kLatestText), (std::vector<std::string>{"10", "", "2500", "600"}));
  EXPECT_EQ(Column(ProductListModel::kPreviousText), (std::vector<std::string>{"", "", "2000", "650"}));
  EXPECT_EQ(Column(ProductListModel::kChangeText), (std::vector<std::string>{"", "", "+500", "-50"}));
  // Up in red and down in green, as the seller's markets colour them.
  EXPECT_EQ(Column(ProductListModel::kChangeColour), (std::vector<std::string>{"", "", "#c62828", "#2e7d32"}));
  EXPECT_EQ(Column(ProductListModel::kChangePercentText), (std::vector<std::string>{"", "", "+25.0%", "-7.7%"}));
  EXPECT_EQ(Column(ProductListModel::kCount), (std::vector<std::string>{"2", "1", "2", "3"}));
  EXPECT_EQ(Column(ProductListModel::kWatched), (std::vector<std::string>{"", "", "watched", ""}));
  const std::string latestTime =
      LocalTimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(kStart + 2 * kDay)));
  EXPECT_EQ(Column(ProductListModel::kTimeText)[3], latestTime);
  EXPECT_NE(window_->status().get_text().raw().find("共4个商品"), std::string::npos);
  EXPECT_TRUE(test::SaveWindowScreenshot(*window_, test::ArtifactDir() + "/history-window-list.png"));
}

// Empty values (5000 has no figure; 99 and 5000 no change) come last both
// ways round.
TEST_F(HistoryWindowTest, ColumnHeadersSortByTheirValuesBothWaysWithEmptyValuesLast) {
  Gtk::TreeViewColumn* latest = ColumnTitled(window_->list(), "最新月销");
  Click("最新月销");
  EXPECT_EQ(Skus(), (std::vector<std::string>{"99", "100012243776", "100006723433", "5000"}));
  EXPECT_TRUE(latest->get_sort_indicator());
  EXPECT_EQ(latest->get_sort_order(), Gtk::SORT_ASCENDING);
  Click("最新月销");
  EXPECT_EQ(Skus(), (std::vector<std::string>{"100006723433", "100012243776", "99", "5000"}));
  EXPECT_EQ(latest->get_sort_order(), Gtk::SORT_DESCENDING);

  Click("变化");
  EXPECT_EQ(Column(ProductListModel::kChangeText), (std::vector<std::string>{"-50", "+500", "", ""}));
  // The order stays through a reload.
  window_->Reload();
  WaitForTheHistory();
  EXPECT_EQ(Column(ProductListModel::kChangeText), (std::vector<std::string>{"-50", "+500", "", ""}));
  Click("变化");
  EXPECT_EQ(Column(ProductListModel::kChangeText), (std::vector<std::string>{"+500", "-50", "", ""}));

  Click("SKU");  // by number, not by text
  EXPECT_EQ(Skus(), (std::vector<std::string>{"99", "5000", "100006723433", "100012243776"}));
}

TEST_F(HistoryWindowTest, FilterKeepsTheProductsWhoseSkuContainsTheText) {
  Filter("1000");
  EXPECT_EQ(Skus(), (std::vector<std::string>{"100006723433", "100012243776"}));
  EXPECT_NE(window_->status().get_text().raw().find("共2个商品"), std::string::npos);
  Filter("zzz");
  EXPECT_TRUE(Skus().empty());
  EXPECT_FALSE(window_->exportButton().get_sensitive()) << "nothing shown to export";
  EXPECT_EQ(window_->status().get_text(), "没有SKU或名称含“zzz”的商品");
  // Text that SQL would read as a pattern is only text here.
  Filter("%");
  EXPECT_TRUE(Skus().empty());
  Filter("");
  EXPECT_EQ(Skus().size(), 4u);
}

// A name typed into the list's 名称 cell: Enter saves it, Esc cancels an
// edit (and leaves the window open); the filter finds it, and a pasted
// product link finds its SKU; it names the chart's line, survives closing
// the window and its store, and is in both exports.
TEST_F(HistoryWindowTest, NamesAreEditedInTheListKeptAndShownEverywhere) {
  auto key = [&](guint keyval) { test::PressKey(*window_, keyval); };
  auto edit = [&](const std::string& sku, const std::string& text, guint end) {
    SelectSkus({sku});
    window_->EditNameAtCursor();
    ASSERT_TRUE(window_->editingName());
    auto* entry = dynamic_cast<Gtk::Entry*>(window_->get_focus());
    ASSERT_NE(entry, nullptr) << "the name's entry has the focus";
    entry->set_text(text);
    key(end);
    EXPECT_FALSE(window_->editingName());
    WaitForTheHistory();
  };
  edit("100012243776", "连衣裙 夏款", GDK_KEY_Return);
  edit("99", "  保温杯\t500ml ", GDK_KEY_Return);
  edit("99", "不要这个", GDK_KEY_Escape);
  EXPECT_TRUE(window_->get_visible()) << "Esc ended the edit, not the window";
  EXPECT_EQ(Column(ProductListModel::kName), (std::vector<std::string>{"保温杯 500ml", "", "", "连衣裙 夏款"}));

  Filter("夏款");
  EXPECT_EQ(Skus(), std::vector<std::string>{"100012243776"});
  window_->SetProductPageHost("item.jd.com");
  Filter("https://item.jd.com/100006723433.html?spm=1");
  EXPECT_EQ(Skus(), std::vector<std::string>{"100006723433"});
  Filter("");

  SelectSkus({"99", "100012243776", "100006723433"});
  std::vector<std::string> labels;
  for (const ChartSeries& line : window_->chart().series()) labels.push_back(line.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"保温杯 500ml (99)", "100006723433", "连衣裙 夏款 (100012243776)"}));
  Settle(300);
  EXPECT_TRUE(test::SaveWindowScreenshot(*window_, test::ArtifactDir() + "/history-window-names.png"));

  // Closed and opened again: the names are read from the file.
  window_.reset();
  Settle(50);
  window_ = std::make_unique<HistoryWindow>(path_, HistoryWindow::Actions{});
  Settle();
  WaitForTheHistory();
  EXPECT_EQ(Column(ProductListModel::kName), (std::vector<std::string>{"保温杯 500ml", "", "", "连衣裙 夏款"}));

  const std::string summary = folder_.File("历史.csv");
  window_->ExportShown(summary);
  WaitForTheHistory();
  nlohmann::json read = test::ReadBack(summary, ExportFormat::kCsv);
  ASSERT_EQ(read["rows"].size(), 5u) << read.dump();
  EXPECT_EQ(read["rows"][1][1], "保温杯 500ml");
  EXPECT_EQ(read["rows"][4][1], "连衣裙 夏款");

  EXPECT_TRUE(window_->exportRecordsButton().get_sensitive());
  for (ExportFormat format : {ExportFormat::kCsv, ExportFormat::kXlsx}) {
    const std::string records = folder_.File(std::string("记录.") + test::Extension(format));
    window_->ExportRecordsShown(records);
    WaitForTheHistory();
    EXPECT_EQ(window_->status().get_text().raw(), "全部记录已导出到 " + records.substr(records.rfind('/') + 1));
    read = test::ReadBack(records, format);
    auto row = [&](std::size_t r) {
      std::vector<std::string> cells;
      for (std::size_t c = 0; c < 5; ++c) {
        cells.push_back(format == ExportFormat::kCsv ? read["rows"][r][c].get<std::string>()
                                                     : test::XlsxCell(read, r, c)["value"].get<std::string>());
      }
      if (format == ExportFormat::kCsv && r > 0) cells[0] = cells[0].substr(2, cells[0].size() - 3);  // ="SKU"
      return cells;
    };
    auto at = [](std::int64_t ms) {
      return LocalTimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
    };
    // Every record of every product shown, in the list's order, oldest first.
    ASSERT_EQ(read["rows"].size(), 9u) << read.dump();
    EXPECT_EQ(row(0), (std::vector<std::string>{"SKU", "名称", "时间", "月销", "结果"}));
    EXPECT_EQ(row(1), (std::vector<std::string>{"99", "保温杯 500ml", at(kStart), "10", "成功"}));
    EXPECT_EQ(row(2), (std::vector<std::string>{"99", "保温杯 500ml", at(kStart + kDay), "", "服务器错误"}));
    EXPECT_EQ(row(3), (std::vector<std::string>{"5000", "", at(kStart + kDay), "", "服务器错误"}));
    EXPECT_EQ(row(8), (std::vector<std::string>{"100012243776", "连衣裙 夏款", at(kStart + 2 * kDay), "600", "成功"}));
  }
}

TEST(ChangePercentText, OneDecimalWithItsSignAndNoneWithoutAPreviousFigure) {
  const struct {
    std::optional<std::int64_t> latest, previous;
    const char* text;
  } cases[] = {
      {120, 100, "+20.0%"},  {50, 200, "-75.0%"}, {100, 100, "0.0%"}, {1, 3, "-66.7%"},
      {10000, 9999, "0.0%"}, {5, 0, ""},          {0, 0, ""},         {7, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    history::ProductSummary p;
    p.latestFigure = c.latest;
    p.previousFigure = c.previous;
    if (c.latest && c.previous) p.change = *c.latest - *c.previous;
    EXPECT_EQ(ChangePercentText(p), c.text) << c.latest.value_or(-1) << " from " << c.previous.value_or(-1);
  }
}

TEST_F(HistoryWindowTest, SelectedProductsAreChartedWithTheirFiguresOverTime) {
  EXPECT_TRUE(window_->chart().series().empty());
  EXPECT_FALSE(window_->deleteButton().get_sensitive());
  SelectSkus({"99", "100012243776"});
  const std::vector<ChartSeries>& series = window_->chart().series();
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].label, "99");
  ASSERT_EQ(series[0].points.size(), 1u) << "a failed query has no figure to draw";
  EXPECT_EQ(series[0].points[0].figure, 10);
  EXPECT_EQ(series[1].label, "100012243776");
  ASSERT_EQ(series[1].points.size(), 3u);
  EXPECT_EQ(series[1].points[1].figure, 650);
  EXPECT_EQ(series[1].points[2].timeMs, kStart + 2 * kDay);
  EXPECT_TRUE(window_->deleteButton().get_sensitive());
  // A new figure arriving reads the list again; the selection and its chart stay.
  window_->Reload();
  WaitForTheHistory();
  EXPECT_EQ(window_->SelectedSkus(), (std::vector<std::string>{"99", "100012243776"}));
  EXPECT_EQ(window_->chart().series().size(), 2u);

  SelectSkus({"99", "100012243776", "100006723433"});
  Settle(300);
  EXPECT_TRUE(test::SaveWindowScreenshot(*window_, test::ArtifactDir() + "/history-window.png"));
}

TEST_F(HistoryWindowTest, TheStatusSaysWhatIsChartedAndThePointerTellsAFigure) {
  SelectSkus({"99", "100012243776", "100006723433"});
  const std::string caption = window_->status().get_text();
  EXPECT_EQ(caption.rfind("图表：3个商品（", 0), 0u) << caption;
  EXPECT_NE(caption.find("，共6个数据点"), std::string::npos) << caption;
  for (const char* sku : {"99", "100012243776", "100006723433"}) EXPECT_NE(caption.find(sku), std::string::npos);

  Settle(300);
  HistoryChartArea& chart = window_->chart();
  ASSERT_TRUE(chart.scales());
  const auto& series = chart.series();
  const auto line =
      std::find_if(series.begin(), series.end(), [](const ChartSeries& s) { return s.label == "100012243776"; });
  ASSERT_NE(line, series.end());
  chart.PointAt(ChartXOf(*chart.scales(), kStart + kDay) + 3, ChartYOf(*chart.scales(), 650) - 2);
  EXPECT_EQ(chart.hover(), (ChartHover{static_cast<std::size_t>(line - series.begin()), 1}));
  EXPECT_EQ(chart.hoverText().rfind("100012243776\n", 0), 0u) << chart.hoverText();
  EXPECT_NE(chart.hoverText().find("月销 650"), std::string::npos) << chart.hoverText();
  Settle(300);
  EXPECT_TRUE(test::SaveWindowScreenshot(*window_, test::ArtifactDir() + "/history-window-hover.png"));

  // With nothing charted the caption gives way to the list's count.
  SelectSkus({});
  EXPECT_EQ(window_->status().get_text(), "共4个商品；选择商品查看月销走势");
}

TEST_F(HistoryWindowTest, TheCheckButtonStartsTheFigureAxisAtZero) {
  SelectSkus({"100006723433"});  // 2000 and 2500
  Settle(300);
  ASSERT_TRUE(window_->chart().scales());
  EXPECT_GT(window_->chart().scales()->lowFigure, 0);
  EXPECT_FALSE(window_->figuresFromZeroButton().get_active()) << "off unless chosen";
  window_->figuresFromZeroButton().set_active(true);
  EXPECT_TRUE(window_->chart().figuresFromZero());
  Settle(300);
  EXPECT_EQ(window_->chart().scales()->lowFigure, 0);
  window_->figuresFromZeroButton().set_active(false);
  Settle(300);
  EXPECT_GT(window_->chart().scales()->lowFigure, 0);
}

TEST_F(HistoryWindowTest, ExportWritesTheRowsAsShownReadBackByAnotherReader) {
  Filter("1000");
  Click("最新月销");  // 600 then 2500
  for (ExportFormat format : {ExportFormat::kCsv, ExportFormat::kXlsx}) {
    const std::string file = folder_.File(std::string("历史.") + test::Extension(format));
    window_->ExportShown(file);
    WaitForTheHistory();
    EXPECT_EQ(window_->status().get_text().raw(), "历史已导出到 " + file.substr(file.rfind('/') + 1));
    const nlohmann::json read = test::ReadBack(file, format);
    ASSERT_EQ(read["rows"].size(), 3u) << read.dump();
    auto cell = [&](std::size_t r, std::size_t c) {
      return format == ExportFormat::kCsv ? read["rows"][r][c].get<std::string>()
                                          : test::XlsxCell(read, r, c)["value"].get<std::string>();
    };
    EXPECT_EQ(cell(0, 0), "SKU");
    EXPECT_EQ(cell(0, 1), "名称");
    EXPECT_EQ(cell(0, 4), "变化");
    // The SKU stays text with every digit, in the shown order.
    EXPECT_EQ(cell(1, 0), format == ExportFormat::kCsv ? "=\"100012243776\"" : "100012243776");
    EXPECT_EQ(cell(2, 0), format == ExportFormat::kCsv ? "=\"100006723433\"" : "100006723433");
    if (format == ExportFormat::kXlsx) {
      EXPECT_EQ(test::XlsxCell(read, 1, 0)["type"], "s");
    }
    EXPECT_EQ(cell(1, 2), "600");
    EXPECT_EQ(cell(1, 4), "-50");
    EXPECT_EQ(cell(2, 6), "2");
  }
  window_->ExportShown(folder_.File("missing/历史.csv"));
  WaitForTheHistory();
  EXPECT_EQ(window_->status().get_text().raw().rfind("导出失败：", 0), 0u);
}

TEST_F(HistoryWindowTest, DeletingAsksFirstAndForgetsOnlyOnYes) {
  SelectSkus({"99"});
  window_->AskToDeleteSelected();
  ASSERT_NE(window_->question(), nullptr);
  EXPECT_TRUE(window_->question()->get_visible());
  EXPECT_NE(window_->question()->property_text().get_value().raw().find("99"), std::string::npos);
  window_->question()->response(Gtk::RESPONSE_CANCEL);
  EXPECT_TRUE(RunUntil([&] { return window_->question() == nullptr; }));
  EXPECT_EQ(Skus().size(), 4u);

  SelectSkus({"99", "5000"});
  // The Delete key asks as the button does.
  test::PressKey(window_->list(), GDK_KEY_Delete);
  ASSERT_NE(window_->question(), nullptr);
  window_->question()->response(Gtk::RESPONSE_YES);
  WaitForTheHistory();
  EXPECT_EQ(Skus(), (std::vector<std::string>{"100006723433", "100012243776"}));
  EXPECT_EQ(window_->status().get_text(), "已删除2个商品的历史");
  history::HistoryStore store(path_);
  EXPECT_EQ(store.RecordsOf(std::vector<std::string>{"99"}).value.size(), 0u);
  EXPECT_EQ(store.Products().value.size(), 2u);
}

TEST_F(HistoryWindowTest, WatchMarksAreSavedAndTheWatchListRunsAsOneBatch) {
  window_->ToggleWatched("0");  // 99
  EXPECT_EQ(Column(ProductListModel::kWatched)[0], "") << "shown once saved";
  WaitForTheHistory();
  history::HistoryStore store(path_);
  auto watched = store.WatchedSkus().value;
  std::sort(watched.begin(), watched.end());
  EXPECT_EQ(watched, (std::vector<std::string>{"100006723433", "99"}));
  EXPECT_EQ(Column(ProductListModel::kWatched)[0], "watched");

  window_->queryWatchedButton().clicked();
  WaitForTheHistory();
  ASSERT_EQ(asked_.size(), 1u);
  std::vector<std::string> asked = asked_[0];
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, watched);
  EXPECT_EQ(window_->status().get_text(), "已开始查询2个关注的商品，进度见查询窗口");

  answer_ = HistoryWindow::WatchRun::kBatchRunning;
  window_->queryWatchedButton().clicked();
  WaitForTheHistory();
  EXPECT_EQ(window_->status().get_text(), "查询窗口正在批量查询，请等它结束或停止后再试");

  // Input the user has not run yet is replaced only when the user says so.
  answer_ = HistoryWindow::WatchRun::kInputNotQueried;
  window_->queryWatchedButton().clicked();
  WaitForTheHistory();
  ASSERT_NE(window_->question(), nullptr);
  window_->question()->response(Gtk::RESPONSE_CANCEL);
  Settle(50);
  EXPECT_EQ(replaced_, (std::vector<bool>{false, false, false}));
  window_->queryWatchedButton().clicked();
  WaitForTheHistory();
  ASSERT_NE(window_->question(), nullptr);
  answer_ = HistoryWindow::WatchRun::kStarted;
  window_->question()->response(Gtk::RESPONSE_YES);
  WaitForTheHistory();
  EXPECT_EQ(replaced_, (std::vector<bool>{false, false, false, false, true}));
  EXPECT_EQ(window_->status().get_text(), "已开始查询2个关注的商品，进度见查询窗口");

  window_->ToggleWatched("0");
  window_->ToggleWatched("2");
  window_->queryWatchedButton().clicked();
  WaitForTheHistory();
  EXPECT_EQ(asked_.size(), 5u) << "nothing to run";
  EXPECT_EQ(window_->status().get_text(), "还没有关注的商品：在列表的“关注”一栏勾选商品");
}

// The query window and the history window as the program joins them: the
// watch list runs as a batch, every answer is saved, and the history window
// shows the new figures once they are.
TEST_F(HistoryWindowTest, QueriesFromTheQueryWindowLandInTheHistory) {
  AppEnvironment env;
  env.settings = DefaultSettings();
  PromptEstimator estimator;
  QueryWindow query(env, estimator, QueryWindow::Actions{});
  HistoryFileRecorder recording(path_, [this] { window_->Reload(); });
  query.SetRecorder(&recording);

  using Start = QueryWindow::BatchStart;
  // Lines the user typed and has not run are not replaced unasked.
  query.编辑框2().get_buffer()->set_text("12345\n67890");
  EXPECT_EQ(query.RunBatchOf({"100006723433", "777"}, false), Start::kInputNotQueried);
  EXPECT_EQ(query.编辑框2().get_buffer()->get_text(), "12345\n67890");
  ASSERT_EQ(query.RunBatchOf({"100006723433", "777"}, true), Start::kStarted);
  EXPECT_EQ(query.编辑框2().get_buffer()->get_text(), "100006723433\n777");
  EXPECT_EQ(query.RunBatchOf({"1"}, true), Start::kBatchRunning) << "one batch at a time";
  ASSERT_TRUE(RunUntil([&] { return Skus().size() == 5; }));
  EXPECT_EQ(Skus(), (std::vector<std::string>{"99", "777", "5000", "100006723433", "100012243776"}));
  EXPECT_EQ(Column(ProductListModel::kLatestText)[3], "100006723433");
  EXPECT_EQ(Column(ProductListModel::kPreviousText)[3], "2500");
  EXPECT_EQ(Column(ProductListModel::kCount)[3], "3");

  query.编辑框1().set_text("https://item.jd.com/99.html");
  query.按钮_获取单个sku数据().clicked();
  ASSERT_TRUE(RunUntil([&] { return Column(ProductListModel::kCount)[0] == "3"; }));
  EXPECT_EQ(query.透明标签_单个月销().get_text(), "月销：99");
}

// A history that cannot be saved costs the history only: the figure shows,
// the status says what happened, a damaged file is kept aside.
TEST_F(HistoryWindowTest, AQueryWhoseHistoryCannotBeSavedStillShowsItsFigure) {
  const std::string damaged = folder_.File("damaged.sqlite");
  std::ofstream(damaged, std::ios::binary) << "SQLite format 3" + std::string(4096, '\x33');
  const std::string locked = folder_.File("locked.sqlite");
  { history::HistoryStore(locked).Open(); }
  history::test::RawDb holder(locked);
  ASSERT_EQ(holder.Exec("BEGIN IMMEDIATE; INSERT INTO product(sku) VALUES('1')"), SQLITE_OK);

  const struct {
    std::string path;
    std::string note;
  } cases[] = {{damaged, "（历史文件已损坏并已修复，详见历史窗口）"},
               {locked, "（历史未保存：历史文件被其他程序占用）"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    AppEnvironment env;
    env.settings = DefaultSettings();
    PromptEstimator estimator;
    QueryWindow query(env, estimator, QueryWindow::Actions{});
    HistoryFileRecorder recording(c.path, {}, history::StoreOptions{.busyTimeoutMs = 100});
    query.SetRecorder(&recording);
    query.编辑框1().set_text("4242");
    query.按钮_获取单个sku数据().clicked();
    ASSERT_TRUE(RunUntil([&] { return query.透明标签2().get_text().raw().find("（") != std::string::npos; }));
    EXPECT_EQ(query.透明标签_单个月销().get_text(), "月销：4242");
    const std::string status = query.透明标签2().get_text().raw();
    EXPECT_EQ(status.rfind("获取月销成功且复制到剪贴板 - ", 0), 0u) << status;
    EXPECT_NE(status.find(c.note), std::string::npos) << status;
  }
  holder.Exec("ROLLBACK");
}

// Another program (here a connection of its own) writes while the window is
// open: the new figures show without reopening it, and the filter, the sort,
// the selection and the place in the list stay.
TEST_F(HistoryWindowTest, AnotherProgramsFiguresShowWhileTheWindowIsOpen) {
  history::HistoryStore other(path_);
  std::vector<history::QueryRecord> many;
  for (int i = 0; i < 300; ++i) many.push_back(Figure("7" + std::to_string(100000 + i), i, kStart));
  ASSERT_FALSE(other.RecordBatch(many));
  ASSERT_TRUE(RunUntil([&] { return window_->model()->size() == 304; })) << "no reload after another connection wrote";

  Filter("7");
  Click("上次月销");  // the two with a previous figure, then the 300 without one in SKU order
  window_->scrollbar().get_adjustment()->set_value(40);
  ASSERT_EQ(window_->model()->top(), 40u);
  const std::string picked = window_->model()->At(45).sku;
  SelectSkus({picked});
  ASSERT_EQ(window_->SelectedSkus(), std::vector<std::string>{picked});
  const std::size_t before = window_->model()->size();

  ASSERT_FALSE(other.RecordBatch(
      std::vector<history::QueryRecord>{Figure(picked, 99999, kStart + kDay), Figure("7000", 5, kStart + kDay)}));
  ASSERT_TRUE(RunUntil([&] { return window_->model()->size() == before + 1; }));
  WaitForTheHistory();
  EXPECT_EQ(window_->filter().get_text(), "7");
  EXPECT_EQ(window_->model()->top(), 40u) << "the place in the list stays";
  EXPECT_EQ(window_->SelectedSkus(), std::vector<std::string>{picked}) << "the selection follows its product";
  int column = -1;
  GtkSortType order = GTK_SORT_DESCENDING;
  window_->model()->GetSort(&column, &order);
  EXPECT_EQ(column, ProductListModel::kPrevious);
  EXPECT_EQ(order, GTK_SORT_ASCENDING);
  const std::vector<std::string> latest = Column(ProductListModel::kLatestText);
  const std::vector<std::string> skus = Skus();
  const auto at = std::find(skus.begin(), skus.end(), picked);
  ASSERT_NE(at, skus.end());
  EXPECT_EQ(latest[at - skus.begin()], "99999");
  ASSERT_EQ(window_->chart().series().size(), 1u);
  EXPECT_EQ(window_->chart().series()[0].points.back().figure, 99999) << "the chart read again too";
}

// Deleting several products waits for another connection's write on the
// history's thread: the main loop runs on meanwhile (it is what releases
// the lock here), and the outcome comes back; a lock held past the wait
// deletes nothing and says why.
TEST_F(HistoryWindowTest, DeletingWaitsForALockWithoutHoldingTheMainLoop) {
  struct Case {
    unsigned releaseAfterMs;
    std::string status;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {2500, "未能删除所选商品的历史：历史文件被其他程序占用", {"99", "5000", "100006723433", "100012243776"}},
      {300, "已删除3个商品的历史", {"100012243776"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SelectSkus({"99", "5000", "100006723433"});
    history::test::RawDb holder(path_);
    ASSERT_EQ(holder.Exec("BEGIN IMMEDIATE; INSERT INTO product(sku) VALUES('1')"), SQLITE_OK);
    bool held = true;
    int ticks = 0;
    int ticksWhileWaiting = 0;
    // Gone with this case, whatever ends it.
    struct Sources {
      sigc::connection release, ticker;
      ~Sources() {
        release.disconnect();
        ticker.disconnect();
      }
    } sources;
    sources.release = Glib::signal_timeout().connect(
        [&] {
          holder.Exec("ROLLBACK");
          held = false;
          return false;
        },
        c.releaseAfterMs);
    sources.ticker = Glib::signal_timeout().connect(
        [&] {
          ++ticks;
          return true;
        },
        20);

    window_->AskToDeleteSelected();
    ASSERT_NE(window_->question(), nullptr);
    window_->question()->response(Gtk::RESPONSE_YES);
    EXPECT_FALSE(window_->deleteButton().get_sensitive()) << "no second delete while one is out";
    ASSERT_TRUE(RunUntil([&] {
      if (window_->busy()) ticksWhileWaiting = ticks;
      return window_->status().get_text().raw() == c.status;
    })) << window_->status().get_text();
    EXPECT_GT(ticksWhileWaiting, 5) << "the main loop stood still while the delete waited";
    WaitForTheHistory();
    ASSERT_TRUE(RunUntil([&] { return !held; }));
    EXPECT_EQ(Skus(), c.left);
    history::HistoryStore store(path_);
    EXPECT_EQ(store.Products().value.size(), c.left.size());
  }
}

// A damaged file found by either program leaves a notice in the new file;
// the window shows it on top until the user has read it, and a dismissal
// that could not be saved leaves it there.
TEST_F(HistoryWindowTest, DamageNoticesStayOnTopUntilDismissed) {
  {
    history::test::RawDb raw(path_);
    ASSERT_EQ(raw.Exec("INSERT INTO damage_notice(time_ms, kept_aside, products_kept, records_kept, records_lost)"
                       " VALUES(1765000000000, '/data/history.sqlite.damaged-20251206-120000', 3, 41, 7)"),
              SQLITE_OK);
  }
  window_->Reload();
  WaitForTheHistory();
  std::vector<Gtk::InfoBar*> bars = window_->noticeBars();
  ASSERT_EQ(bars.size(), 1u);
  std::vector<Gtk::Widget*> children = dynamic_cast<Gtk::Box*>(window_->get_child())->get_children();
  ASSERT_FALSE(children.empty());
  EXPECT_TRUE(dynamic_cast<Gtk::Box*>(children.front()) && bars[0]->get_parent() == children.front())
      << "the notices come first in the window";
  std::string text;
  for (Gtk::Widget* w : dynamic_cast<Gtk::Container*>(bars[0]->get_content_area())->get_children())
    if (auto* label = dynamic_cast<Gtk::Label*>(w)) text = label->get_text();
  EXPECT_EQ(
      text,
      "历史文件已损坏，已另存为 history.sqlite.damaged-20251206-120000；已恢复3个商品的41条记录，另有7条无法读取。");
  Settle(100);
  EXPECT_TRUE(test::SaveWindowScreenshot(*window_, test::ArtifactDir() + "/history-window-damage-notice.png"));

  // Still there after another read of the list.
  window_->Reload();
  WaitForTheHistory();
  EXPECT_EQ(window_->noticeBars().size(), 1u);
  {
    history::test::RawDb holder(path_);
    ASSERT_EQ(holder.Exec("BEGIN IMMEDIATE; INSERT INTO product(sku) VALUES('1')"), SQLITE_OK);
    window_->noticeBars()[0]->response(Gtk::RESPONSE_OK);
    WaitForTheHistory();
    EXPECT_EQ(window_->noticeBars().size(), 1u);
    EXPECT_EQ(window_->status().get_text(), "未能关闭损坏提示：历史文件被其他程序占用");
    holder.Exec("ROLLBACK");
  }
  window_->noticeBars()[0]->response(Gtk::RESPONSE_OK);
  WaitForTheHistory();
  EXPECT_TRUE(window_->noticeBars().empty());
  history::HistoryStore store(path_);
  EXPECT_TRUE(store.DamageNotices().value.empty());
}

TEST_F(HistoryWindowTest, EscapeHidesTheWindow) {
  ASSERT_TRUE(window_->get_visible());
  test::PressKey(*window_, GDK_KEY_Escape);
  EXPECT_FALSE(window_->get_visible());
}

// The history file is a symbolic link: never followed, and the window says
// what to do.
TEST(HistoryWindowFileTest, ASymbolicLinkIsNotReadAndTheWindowSaysWhy) {
  if (!std::getenv("DISPLAY") || !InitWindowSystem()) GTEST_SKIP() << "needs a display";
  TempFolder folder;
  { history::HistoryStore(folder.File("real.sqlite")).Record(Figure("42", 1, kStart)); }
  const std::string link = folder.File("history.sqlite");
  std::filesystem::create_symlink(folder.File("real.sqlite"), link);
  HistoryWindow window(link, {});
  ASSERT_TRUE(RunUntil([&] { return !window.busy(); }));
  EXPECT_EQ(window.model()->size(), 0u);
  EXPECT_NE(window.status().get_text().raw().find("历史文件是符号链接"), std::string::npos)
      << window.status().get_text();
}

// The window's size and its chart option come back in the next run; a
// damaged settings file gives the size for the screen, as a missing one does.
TEST(HistoryWindowViewTest, SizeAndChartOptionAreKeptBetweenRunsAndADamagedFileIsIgnored) {
  if (!std::getenv("DISPLAY") || !InitWindowSystem()) GTEST_SKIP() << "needs a display";
  TempFolder folder;
  const std::string history = folder.File("history.sqlite");
  { history::HistoryStore(history).Record(Figure("42", 1, kStart)); }
  const std::string settings = folder.File(kHistoryViewFileName);
  auto open = [&] {
    auto window = std::make_unique<HistoryWindow>(history, HistoryWindow::Actions{}, settings);
    EXPECT_TRUE(RunUntil([&] { return !window->busy(); }));
    Settle(300);
    return window;
  };
  auto size = [](Gtk::Window& window) {
    int width = 0;
    int height = 0;
    window.get_size(width, height);
    return WindowSize{width, height};
  };

  WindowSize fresh;
  {
    auto first = open();
    fresh = size(*first);
    // More of a large screen than the layout's least size, never more than the screen.
    const ScreenRect work = WorkAreaAt(90, 90);
    EXPECT_GT(fresh.width * fresh.height, 780 * 600);
    EXPECT_LE(fresh.width, work.width);
    EXPECT_LE(fresh.height, work.height);
    first->resize(900, 640);
    first->figuresFromZeroButton().set_active(true);
    Settle(300);
    first->hide();
  }
  {
    auto second = open();
    EXPECT_EQ(size(*second), (WindowSize{900, 640}));
    EXPECT_TRUE(second->figuresFromZeroButton().get_active());
    EXPECT_TRUE(second->chart().figuresFromZero());
    // Closed with the program while shown: its size is kept all the same.
    second->resize(700, 500);
    Settle(300);
  }
  EXPECT_EQ(LoadHistoryViewSettings(settings).size, (WindowSize{700, 500}));

  std::ofstream(settings, std::ios::binary | std::ios::trunc) << "width=7\r\nheight=\xff\xfe\r\nfigures_from_zero=2";
  {
    auto third = open();
    EXPECT_EQ(size(*third), fresh);
    EXPECT_FALSE(third->figuresFromZeroButton().get_active());
  }
}

// The list over a few thousand products, read by pages: every order both
// ways and the filter match a plain sort of the store's products; the
// scroll bar, the wheel and the keyboard move through the whole list and
// select beyond the rows in view.
class HistoryListPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !InitWindowSystem()) GTEST_SKIP() << "needs a display";
    history::HistoryStore store(path_);
    std::vector<history::QueryRecord> records;
    for (int i = 0; i < 3000; ++i) {
      const std::string sku = std::to_string(100000 + i * 7919 % 900000);
      if (i % 4 != 1) records.push_back(Figure(sku, i % 40, kStart + (i % 9) * kDay));
      if (i % 3 != 0) records.push_back(Figure(sku, i % 23, kStart + (i % 9) * kDay + 1));
      if (i % 4 == 1) records.push_back(Failed(sku, kStart + i));
    }
    ASSERT_FALSE(store.RecordBatch(records));
    for (int i = 0; i < 3000; i += 7) ASSERT_FALSE(store.SetWatched(std::to_string(100000 + i * 7919 % 900000), true));
    const char* names[] = {"连衣裙", "杯子 12", "T恤"};
    for (int i = 0; i < 3000; i += 5)
      ASSERT_FALSE(store.SetName(std::to_string(100000 + i * 7919 % 900000), names[i % 3]));
    products_ = store.Products().value;
    window_ = std::make_unique<HistoryWindow>(path_, HistoryWindow::Actions{});
    ASSERT_TRUE(RunUntil([&] { return !window_->busy() && window_->model()->viewCapacity() > 3; }));
  }

  std::vector<std::string> Shown() {
    std::vector<std::string> skus;
    for (std::size_t p = 0; p < window_->model()->size(); ++p) skus.push_back(window_->model()->At(p).sku);
    return skus;
  }
  // The SKU the view itself shows on its row `row`.
  std::string ViewSku(int row) {
    GtkTreeIter iter;
    GtkTreeModel* view = window_->model()->gobj();
    if (!gtk_tree_model_iter_nth_child(view, &iter, nullptr, row)) return "(none)";
    gchar* text = nullptr;
    gtk_tree_model_get(view, &iter, ProductListModel::kSku, &text, -1);
    std::string sku = text ? text : "";
    g_free(text);
    return sku;
  }
  void Key(guint keyval, GdkModifierType state = GdkModifierType(0)) { test::PressKey(window_->list(), keyval, state); }
  void Wait() {
    ASSERT_TRUE(RunUntil([&] { return !window_->busy(); }));
  }

  TempFolder folder_;
  std::string path_ = folder_.File("history.sqlite");
  std::vector<history::ProductSummary> products_;
  std::unique_ptr<HistoryWindow> window_;
};

// Every column sorts as a plain sort, with the products without a value last
// both ways round; the filter matches SKUs and names and keeps that order.
TEST_F(HistoryListPagesTest, EveryColumnSortsBothWaysAsAPlainSortAndTheFilterKeepsThatOrder) {
  using Value = std::variant<std::int64_t, double, std::string>;
  using Key = std::function<std::optional<Value>(const history::ProductSummary&)>;
  auto number = [](std::optional<std::int64_t> v) -> std::optional<Value> {
    if (!v) return std::nullopt;
    return Value(*v);
  };
  const struct {
    const char* title;
    Key key;
  } columns[] = {
      {"关注", [&](const history::ProductSummary& p) { return number(p.watched); }},
      {"SKU", [&](const history::ProductSummary&) { return number(0); }},
      {"名称/备注",
       [](const history::ProductSummary& p) -> std::optional<Value> {
         if (p.name.empty()) return std::nullopt;
         return Value(p.name);
       }},
      {"最新月销", [&](const history::ProductSummary& p) { return number(p.latestFigure); }},
      {"上次月销", [&](const history::ProductSummary& p) { return number(p.previousFigure); }},
      {"变化", [&](const history::ProductSummary& p) { return number(p.change); }},
      {"变化率",
       [](const history::ProductSummary& p) -> std::optional<Value> {
         if (auto percent = history::ChangePercent(p)) return Value(*percent);
         return std::nullopt;
       }},
      {"最新时间",
       [&](const history::ProductSummary& p) {
         const std::int64_t ms = ShownTimeMs(p);
         return number(ms == ProductListModel::kMissing ? std::nullopt : std::optional(ms));
       }},
      {"查询次数", [&](const history::ProductSummary& p) { return number(p.queryCount); }},
  };
  // The alert marker's column does not sort.
  const std::vector<Gtk::TreeViewColumn*> shown = window_->list().get_columns();
  const auto sortable = std::count_if(shown.begin(), shown.end(),
                                      [](Gtk::TreeViewColumn* column) { return column->get_sort_column_id() >= 0; });
  ASSERT_EQ(static_cast<std::size_t>(sortable), std::size(columns)) << "a column without a case here";
  for (const std::string filter : {"", "12"}) {
    if (!filter.empty()) {
      window_->filter().set_text(filter);
      ASSERT_TRUE(RunUntil([&] { return window_->busy(); }));
      Wait();
    }
    for (const auto& c : columns) {
      Gtk::TreeViewColumn* header = ColumnTitled(window_->list(), c.title);
      for (bool descending : {false, true}) {
        SCOPED_TRACE(std::string(c.title) + (descending ? " descending" : "") + " filter " + filter);
        // A click on another column sorts up; on the same one, down.
        header->clicked();
        Wait();
        int column = -1;
        GtkSortType order = GTK_SORT_ASCENDING;
        window_->model()->GetSort(&column, &order);
        if ((order == GTK_SORT_DESCENDING) != descending) {
          header->clicked();
          Wait();
        }
        std::vector<history::ProductSummary> expected = products_;  // in SKU order
        std::erase_if(expected, [&](const auto& p) {
          return p.sku.find(filter) == std::string::npos && p.name.find(filter) == std::string::npos;
        });
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const auto& a, const auto& b) { return c.key(a) < c.key(b); });
        if (descending) std::reverse(expected.begin(), expected.end());
        std::stable_partition(expected.begin(), expected.end(), [&](const auto& p) { return c.key(p).has_value(); });
        std::vector<std::string> skus;
        for (const auto& p : expected) skus.push_back(p.sku);
        ASSERT_EQ(Shown(), skus);
      }
    }
  }
}

TEST_F(HistoryListPagesTest, TheWholeListIsReachedAndSelectedBeyondTheRowsInView) {
  ProductListModel& model = *window_->model();
  const std::size_t size = model.size();
  const std::size_t rows = model.viewCapacity();
  ASSERT_EQ(size, products_.size());
  ASSERT_LT(rows, size);
  EXPECT_EQ(model.viewCount(), rows) << "the view holds only the rows in view";
  EXPECT_TRUE(window_->scrollbar().get_visible());
  EXPECT_EQ(ViewSku(0), products_[0].sku);

  // The scroll bar to the end: the last product on the last row.
  window_->scrollbar().get_adjustment()->set_value(static_cast<double>(size));
  EXPECT_EQ(model.top(), size - rows);
  EXPECT_EQ(ViewSku(static_cast<int>(rows) - 1), products_.back().sku);

  // The wheel moves three rows a notch.
  GdkEvent* wheel = gdk_event_new(GDK_SCROLL);
  wheel->scroll.direction = GDK_SCROLL_UP;
  wheel->scroll.window = GDK_WINDOW(g_object_ref(window_->list().get_bin_window()->gobj()));
  gtk_widget_event(GTK_WIDGET(window_->list().gobj()), wheel);
  gdk_event_free(wheel);
  EXPECT_EQ(model.top(), size - rows - 3);
  EXPECT_EQ(window_->scrollbar().get_adjustment()->get_value(), static_cast<double>(size - rows - 3));

  // Home selects the first row and brings it into view; Shift+End selects
  // every row to the last, most never in view.
  window_->list().grab_focus();
  Key(GDK_KEY_Home);
  EXPECT_EQ(model.top(), 0u);
  EXPECT_EQ(window_->SelectedSkus(), std::vector<std::string>{products_[0].sku});
  Key(GDK_KEY_End, GDK_SHIFT_MASK);
  EXPECT_EQ(model.selectedCount(), size);
  EXPECT_EQ(model.top(), size - rows);
  EXPECT_EQ(model.cursor(), size - 1);
  EXPECT_TRUE(window_->list().get_selection()->is_selected(Gtk::TreePath("0")));
  Key(GDK_KEY_Up);
  EXPECT_EQ(window_->SelectedSkus(), std::vector<std::string>{products_[size - 2].sku});
  Key(GDK_KEY_a, GDK_CONTROL_MASK);
  EXPECT_EQ(model.selectedCount(), size);
  Wait();
  EXPECT_EQ(window_->chart().series().size(), 20u) << "the first twenty selected are drawn";
  EXPECT_EQ(window_->status().get_text().raw().rfind("图表：已选" + std::to_string(size) + "个商品中的前20个（", 0), 0u)
      << window_->status().get_text();

  // The selection is the whole list's: a delete asks for all of it.
  window_->AskToDeleteSelected();
  ASSERT_NE(window_->question(), nullptr);
  EXPECT_EQ(window_->question()->property_text().get_value().raw(),
            "删除" + std::to_string(size) + "个商品的全部历史？");
  window_->question()->response(Gtk::RESPONSE_CANCEL);
  Settle(50);
}

}  // namespace
}  // namespace jdsales
