// The history window over a real history file, under the test display: the
// rows each product gets, sorting, the filter, the chart of the selection
// (kept as a screenshot), export read back by an independent reader,
// deleting (asked first), the watch list and its re-query, and the query
// window's figures arriving in the history as they are saved.
#include "app/history_window.h"

#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/treeviewcolumn.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/history_recording.h"
#include "app/query_window.h"
#include "export/read_back.h"
#include "export/report_tables.h"
#include "history/history_fixture.h"
#include "main_loop_wait.h"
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

// Answers {"data":{"totalUV":<sku>}} from the main loop soon after each
// request, as the engine hands its answers back.
class PromptEstimator : public AsyncEstimator {
 public:
  EstimateId Start(std::string_view sku, Done done) override {
    const EstimateId id = next_++;
    out_[id] = Glib::signal_idle().connect([this, id, sku = std::string(sku), done = std::move(done)] {
      out_.erase(id);
      done("{\"data\":{\"totalUV\":" + sku + "}}", EstimateOutcome{EstimateFailure::kNone, 200, "application/json"});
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
  }
  void TearDown() override {
    window_.reset();
    Settle(50);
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
  // Types into the filter and waits for the list read with it (every read
  // makes a new model).
  void Filter(const std::string& text) {
    const ProductListModel* before = window_->model();
    window_->filter().set_text(text);
    ASSERT_TRUE(RunUntil([&] { return window_->model() != before; }));
  }
  void SelectSkus(const std::vector<std::string>& skus) {
    auto selection = window_->list().get_selection();
    selection->unselect_all();
    for (std::size_t position = 0; position < window_->model()->size(); ++position) {
      if (std::find(skus.begin(), skus.end(), window_->model()->At(position).sku) != skus.end())
        selection->select(Gtk::TreePath(std::to_string(position)));
    }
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
  EXPECT_EQ(Column(ProductListModel::kCount), (std::vector<std::string>{"2", "1", "2", "3"}));
  EXPECT_EQ(Column(ProductListModel::kWatched), (std::vector<std::string>{"", "", "watched", ""}));
  const std::string latestTime =
      LocalTimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(kStart + 2 * kDay)));
  EXPECT_EQ(Column(ProductListModel::kTimeText)[3], latestTime);
  EXPECT_NE(window_->status().get_text().raw().find("共4个商品"), std::string::npos);
  EXPECT_TRUE(test::SaveWindowScreenshot(*window_, test::ArtifactDir() + "/history-window-list.png"));
}

TEST_F(HistoryWindowTest, ColumnHeadersSortByTheirValuesBothWays) {
  Gtk::TreeViewColumn* latest = window_->list().get_column(2);
  ASSERT_EQ(latest->get_title(), "最新月销");
  latest->clicked();
  EXPECT_EQ(Skus(), (std::vector<std::string>{"5000", "99", "100012243776", "100006723433"}));
  latest->clicked();
  EXPECT_EQ(Skus(), (std::vector<std::string>{"100006723433", "100012243776", "99", "5000"}));

  window_->list().get_column(4)->clicked();  // 变化: none lowest, then -50, +500
  EXPECT_EQ(Column(ProductListModel::kChangeText).back(), "+500");
  // The order stays through a reload.
  window_->Reload();
  EXPECT_EQ(Column(ProductListModel::kChangeText).back(), "+500");

  window_->list().get_column(1)->clicked();  // SKU: by number, not by text
  EXPECT_EQ(Skus(), (std::vector<std::string>{"99", "5000", "100006723433", "100012243776"}));
}

TEST_F(HistoryWindowTest, FilterKeepsTheProductsWhoseSkuContainsTheText) {
  Filter("1000");
  EXPECT_EQ(Skus(), (std::vector<std::string>{"100006723433", "100012243776"}));
  EXPECT_NE(window_->status().get_text().raw().find("共2个商品"), std::string::npos);
  Filter("zzz");
  EXPECT_TRUE(Skus().empty());
  EXPECT_FALSE(window_->exportButton().get_sensitive()) << "nothing shown to export";
  EXPECT_EQ(window_->status().get_text(), "没有SKU含“zzz”的商品");
  // Text that SQL would read as a pattern is only text here.
  Filter("%");
  EXPECT_TRUE(Skus().empty());
  Filter("");
  EXPECT_EQ(Skus().size(), 4u);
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
  EXPECT_EQ(window_->SelectedSkus(), (std::vector<std::string>{"99", "100012243776"}));
  EXPECT_EQ(window_->chart().series().size(), 2u);

  SelectSkus({"99", "100012243776", "100006723433"});
  Settle(300);
  EXPECT_TRUE(test::SaveWindowScreenshot(*window_, test::ArtifactDir() + "/history-window.png"));
}

TEST_F(HistoryWindowTest, ExportWritesTheRowsAsShownReadBackByAnotherReader) {
  Filter("1000");
  window_->list().get_column(2)->clicked();  // by latest figure: 600 then 2500
  for (ExportFormat format : {ExportFormat::kCsv, ExportFormat::kXlsx}) {
    const std::string file = folder_.File(std::string("历史.") + test::Extension(format));
    ASSERT_TRUE(window_->ExportShown(file));
    EXPECT_EQ(window_->status().get_text().raw(), "历史已导出到 " + file.substr(file.rfind('/') + 1));
    const nlohmann::json read = test::ReadBack(file, format);
    ASSERT_EQ(read["rows"].size(), 3u) << read.dump();
    auto cell = [&](std::size_t r, std::size_t c) {
      return format == ExportFormat::kCsv ? read["rows"][r][c].get<std::string>()
                                          : test::XlsxCell(read, r, c)["value"].get<std::string>();
    };
    EXPECT_EQ(cell(0, 0), "SKU");
    EXPECT_EQ(cell(0, 3), "变化");
    // The SKU stays text with every digit, in the shown order.
    EXPECT_EQ(cell(1, 0), format == ExportFormat::kCsv ? "=\"100012243776\"" : "100012243776");
    EXPECT_EQ(cell(2, 0), format == ExportFormat::kCsv ? "=\"100006723433\"" : "100006723433");
    if (format == ExportFormat::kXlsx) {
      EXPECT_EQ(test::XlsxCell(read, 1, 0)["type"], "s");
    }
    EXPECT_EQ(cell(1, 1), "600");
    EXPECT_EQ(cell(1, 3), "-50");
    EXPECT_EQ(cell(2, 5), "2");
  }
  EXPECT_FALSE(window_->ExportShown(folder_.File("missing/历史.csv")));
  EXPECT_EQ(window_->status().get_text().raw().rfind("导出失败：", 0), 0u);
}

TEST_F(HistoryWindowTest, DeletingAsksFirstAndForgetsOnlyOnYes) {
  SelectSkus({"99"});
  window_->AskToDeleteSelected();
  ASSERT_NE(window_->question(), nullptr);
  EXPECT_TRUE(window_->question()->get_visible());
  EXPECT_NE(window_->question()->property_text().get_value().raw().find("99"), std::string::npos);
  window_->question()->response(Gtk::RESPONSE_CANCEL);
  Settle(50);
  EXPECT_EQ(window_->question(), nullptr);
  EXPECT_EQ(Skus().size(), 4u);

  SelectSkus({"99", "5000"});
  // The Delete key asks as the button does.
  GdkEvent* press = gdk_event_new(GDK_KEY_PRESS);
  press->key.keyval = GDK_KEY_Delete;
  press->key.window = GDK_WINDOW(g_object_ref(window_->list().get_window()->gobj()));
  gtk_widget_event(GTK_WIDGET(window_->list().gobj()), press);
  gdk_event_free(press);
  ASSERT_NE(window_->question(), nullptr);
  window_->question()->response(Gtk::RESPONSE_YES);
  Settle(50);
  EXPECT_EQ(Skus(), (std::vector<std::string>{"100006723433", "100012243776"}));
  EXPECT_EQ(window_->status().get_text(), "已删除2个商品的历史");
  history::HistoryStore store(path_);
  EXPECT_EQ(store.RecordsOf(std::vector<std::string>{"99"}).value.size(), 0u);
  EXPECT_EQ(store.Products().value.size(), 2u);
}

TEST_F(HistoryWindowTest, WatchMarksAreSavedAndTheWatchListRunsAsOneBatch) {
  window_->ToggleWatched("0");  // 99
  history::HistoryStore store(path_);
  auto watched = store.WatchedSkus().value;
  std::sort(watched.begin(), watched.end());
  EXPECT_EQ(watched, (std::vector<std::string>{"100006723433", "99"}));
  EXPECT_EQ(Column(ProductListModel::kWatched)[0], "watched");

  window_->queryWatchedButton().clicked();
  ASSERT_EQ(asked_.size(), 1u);
  std::vector<std::string> asked = asked_[0];
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, watched);
  EXPECT_EQ(window_->status().get_text(), "已开始查询2个关注的商品，进度见查询窗口");

  answer_ = HistoryWindow::WatchRun::kBatchRunning;
  window_->queryWatchedButton().clicked();
  EXPECT_EQ(window_->status().get_text(), "查询窗口正在批量查询，请等它结束或停止后再试");

  // Input the user has not run yet is replaced only when the user says so.
  answer_ = HistoryWindow::WatchRun::kInputNotQueried;
  window_->queryWatchedButton().clicked();
  ASSERT_NE(window_->question(), nullptr);
  window_->question()->response(Gtk::RESPONSE_CANCEL);
  Settle(50);
  EXPECT_EQ(replaced_, (std::vector<bool>{false, false, false}));
  window_->queryWatchedButton().clicked();
  ASSERT_NE(window_->question(), nullptr);
  answer_ = HistoryWindow::WatchRun::kStarted;
  window_->question()->response(Gtk::RESPONSE_YES);
  Settle(50);
  EXPECT_EQ(replaced_, (std::vector<bool>{false, false, false, false, true}));
  EXPECT_EQ(window_->status().get_text(), "已开始查询2个关注的商品，进度见查询窗口");

  window_->ToggleWatched("0");
  window_->ToggleWatched("2");
  window_->queryWatchedButton().clicked();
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
  HistoryRecording recording(path_, [this] { window_->Reload(); });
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
  } cases[] = {{damaged, "（历史文件已损坏，已另存为damaged.sqlite.damaged-"},
               {locked, "（历史未保存：历史文件被其他程序占用）"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    AppEnvironment env;
    env.settings = DefaultSettings();
    PromptEstimator estimator;
    QueryWindow query(env, estimator, QueryWindow::Actions{});
    HistoryRecording recording(c.path, {}, history::StoreOptions{.busyTimeoutMs = 100});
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

}  // namespace
}  // namespace jdsales
