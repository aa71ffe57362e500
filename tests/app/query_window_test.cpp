// The query window's controls with an estimator that answers late from the
// main loop, in this process under the test display: layout and first texts,
// the window's fit to the screen, the GBK/UTF-8 edge, a batch that keeps the
// window responsive and that the user stops or closes, and the export.
#include "app/query_window.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <glib.h>
#include <glibmm/main.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gtkmm/clipboard.h>
#include <gtkmm/settings.h>

#include "clipboard_text.h"
#include "key_press.h"
#include "main_loop_wait.h"
#include "platform/data_folder.h"
#include "platform/gui/desktop.h"
#include "platform/gui/window_system.h"
#include "support/test_paths.h"
#include "watch/run_lock.h"
#include "window_screenshot.h"

namespace jdsales {
namespace {

// Answers {"data":{"totalUV":<sku>}} for a numeric SKU from a timer of the
// main loop, `delayMs` after the request (a SKU of "9" and up waits a little
// less for each, so answers come out of order), the way the real engine hands
// its answers back. A cancelled request never answers.
class SlowEstimator : public AsyncEstimator {
 public:
  static void Answer(const Done& done, const Text& reply, const EstimateOutcome& outcome) {
    done(InterpretEstimate(reply, outcome), outcome);
  }

  EstimateId Start(std::string_view sku, Done done) override {
    const EstimateId id = nextId_++;
    skus.emplace_back(sku);
    const unsigned delay = delayMs > skus.size() * 10 ? delayMs - static_cast<unsigned>(skus.size()) * 10 : delayMs;
    out_[id] = Glib::signal_timeout().connect(
        [this, id, sku = std::string(sku), done = std::move(done)] {
          out_.erase(id);
          if (expiring.count(sku)) {
            Answer(done, "{\"code\":401}", EstimateOutcome{EstimateFailure::kHttpStatus, 401, "application/json"});
            return false;
          }
          if (failing.count(sku)) {
            Answer(done, "{}", EstimateOutcome{EstimateFailure::kHttpStatus, 500, "application/json"});
            return false;
          }
          Answer(done, "{\"data\":{\"totalUV\":" + sku + "}}",
                 EstimateOutcome{EstimateFailure::kNone, 200, "application/json"});
          return false;
        },
        delay);
    mostOut = std::max(mostOut, out_.size());
    return id;
  }
  void Cancel(EstimateId id) override {
    auto it = out_.find(id);
    if (it == out_.end()) return;
    it->second.disconnect();
    out_.erase(it);
  }
  void CancelAll() override {
    for (auto& [id, timer] : out_) timer.disconnect();
    out_.clear();
  }
  ~SlowEstimator() override { CancelAll(); }

  std::size_t outstanding() const { return out_.size(); }
  std::vector<std::string> skus;
  std::set<std::string> failing;   // answered with HTTP 500
  std::set<std::string> expiring;  // answered as if the login had expired
  unsigned delayMs = 1;
  std::size_t mostOut = 0;

 private:
  std::map<EstimateId, sigc::connection> out_;
  EstimateId nextId_ = 1;
};

using test::PressKey;

class QueryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !InitWindowSystem()) GTEST_SKIP() << "needs a display";
    env_.settings = DefaultSettings();
    env_.settings.productPageHost = "item.example.test";
    // As main keeps it before narrowing the program's own umask.
    env_.userUmask = 022;
    window_ = std::make_unique<QueryWindow>(
        env_, estimator_,
        QueryWindow::Actions{[this] { ++closed_; }, [this] { ++expired_; }, [this] { ++historyAsked_; }});
    Settle();
  }
  void TearDown() override {
    window_.reset();
    ProcessPendingEvents();
  }
  static void Settle() { test::Settle(300); }
  static bool RunUntil(const std::function<bool()>& done) { return test::RunUntil(done); }
  void RunBatch(const std::string& lines) {
    window_->编辑框2().get_buffer()->set_text(lines);
    window_->按钮2().clicked();
    ASSERT_TRUE(RunUntil([this] { return window_->按钮2().get_sensitive(); }));
  }
  static std::string Text(Gtk::TextView& view) { return view.get_buffer()->get_text(); }

  AppEnvironment env_;
  SlowEstimator estimator_;
  std::unique_ptr<QueryWindow> window_;
  int closed_ = 0;
  int expired_ = 0;
  int historyAsked_ = 0;
};

TEST_F(QueryWindowTest, ControlsStandWhereTheLayoutSaysWithTheirFirstTexts) {
  EXPECT_EQ(window_->get_title(), "京东月销查询 - jdsales");
  struct Place {
    const char* name;
    Gtk::Widget& widget;
    int left, top, width, height;
  } places[] = {
      {"编辑框1", window_->编辑框1(), 8, 48, 296, 32},
      {"按钮_获取单个sku数据", window_->按钮_获取单个sku数据(), 320, 48, 128, 32},
      {"透明标签_单个月销", window_->透明标签_单个月销(), 480, 46, 64, 40},
      {"透明标签2", window_->透明标签2(), 304, 8, 344, 40},
      {"编辑框2", window_->PlacedWidget(QueryControl::kBatchInput), 8, 97, 336, 295},
      {"按钮2", window_->按钮2(), 387, 182, 80, 32},
      {"按钮_清空", window_->按钮_清空(), 389, 256, 80, 32},
      {"编辑框3", window_->PlacedWidget(QueryControl::kBatchResults), 496, 104, 112, 288},
  };
  for (const Place& p : places) {
    // The place in the window's client area, whatever containers lie between.
    int left = -1, top = -1;
    ASSERT_TRUE(p.widget.translate_coordinates(*window_, 0, 0, left, top)) << p.name;
    EXPECT_EQ(left, p.left) << p.name;
    EXPECT_EQ(top, p.top) << p.name;
    Gtk::Allocation a = p.widget.get_allocation();
    EXPECT_EQ(a.get_width(), p.width) << p.name;
    EXPECT_GE(a.get_height(), p.height) << p.name;
  }
  EXPECT_EQ(window_->编辑框1().get_text(), "https://item.example.test/100006723433.html");
  EXPECT_EQ(window_->按钮_获取单个sku数据().get_label(), "获取单个sku数据");
  EXPECT_EQ(window_->透明标签_单个月销().get_text(), "月销");
  EXPECT_EQ(window_->透明标签2().get_text(), "在下面输入SKU或者PC商品链接");
  EXPECT_EQ(Text(window_->编辑框2()),
            "https://item.example.test/100006723433.html\nhttps://item.example.test/100006723431.html\n"
            "https://item.example.test/100012243776.html\nhttps://item.example.test/100012243756.html");
  EXPECT_EQ(window_->按钮2().get_label(), "批量查询");
  EXPECT_EQ(window_->按钮_清空().get_label(), "清空");
  EXPECT_EQ(Text(window_->编辑框3()), "");

  // The batch's own row lies below the boxes, inside the window's usual size.
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&window_->并发(), &window_->进度条(),
                                                                 &window_->按钮_停止(), &window_->按钮_导出()}) {
    int left = -1, top = -1;
    ASSERT_TRUE(widget->translate_coordinates(*window_, 0, 0, left, top));
    EXPECT_GE(top, 97 + 295);
    EXPECT_LE(top + widget->get_allocation().get_height(), 460);
    EXPECT_LE(left + widget->get_allocation().get_width(), 666);
  }
  EXPECT_EQ(window_->并发().get_value_as_int(), 4);
  EXPECT_EQ(window_->按钮_停止().get_label(), "停止(_S)");
  EXPECT_EQ(window_->按钮_导出().get_label(), "导出(_E)");
  EXPECT_FALSE(window_->按钮_停止().get_sensitive());
  EXPECT_FALSE(window_->按钮_导出().get_sensitive());
}

TEST_F(QueryWindowTest, TheBoxesGrowWithTheWindowAndComeBackToTheirPlaces) {
  Gdk::Rectangle area;
  Gdk::Display::get_default()->get_monitor_at_point(50, 50)->get_workarea(area);
  if (area.get_width() < 1000 || area.get_height() < 700) GTEST_SKIP() << "needs a larger screen";
  auto placeOf = [this](Gtk::Widget& widget) {
    int left = 0, top = 0;
    widget.translate_coordinates(*window_, 0, 0, left, top);
    return Gdk::Rectangle(left, top, widget.get_allocated_width(), widget.get_allocated_height());
  };
  Gtk::Widget& batchBox = window_->PlacedWidget(QueryControl::kBatchInput);
  Gtk::Widget& resultBox = window_->PlacedWidget(QueryControl::kBatchResults);
  window_->resize(1000, 700);
  ASSERT_TRUE(RunUntil([&] { return batchBox.get_allocated_width() > 336; }));
  Settle();
  const Gdk::Rectangle batch = placeOf(batchBox), results = placeOf(resultBox), run = placeOf(window_->按钮2()),
                       clear = placeOf(window_->按钮_清空()), single = placeOf(window_->编辑框1()),
                       singleButton = placeOf(window_->按钮_获取单个sku数据()), status = placeOf(window_->透明标签2());
  EXPECT_GT(batch.get_width(), 336 + 100);
  EXPECT_GT(batch.get_height(), 295 + 100);
  EXPECT_GT(results.get_width(), 112 + 100);
  EXPECT_EQ(results.get_height() - 288, batch.get_height() - 295);
  EXPECT_GT(single.get_width(), 296 + 100);
  EXPECT_GT(status.get_width(), 344 + 200);
  // Nothing overlaps, and the batch's row stays below the boxes, in the window.
  for (const Gdk::Rectangle& button : {run, clear}) {
    EXPECT_GT(button.get_x(), batch.get_x() + batch.get_width());
    EXPECT_LT(button.get_x() + button.get_width(), results.get_x());
  }
  EXPECT_GT(singleButton.get_x(), single.get_x() + single.get_width());
  EXPECT_LE(results.get_x() + results.get_width(), 1000);
  const Gdk::Rectangle stop = placeOf(window_->按钮_停止());
  EXPECT_GE(stop.get_y(), batch.get_y() + batch.get_height());
  EXPECT_LE(stop.get_y() + stop.get_height(), 700);

  // Back at the usual size, every control is at its place again.
  window_->resize(666, 460);
  ASSERT_TRUE(RunUntil([&] { return batchBox.get_allocated_width() == 336; }));
  Settle();
  EXPECT_EQ(placeOf(batchBox), Gdk::Rectangle(8, 97, 336, 295));
  EXPECT_EQ(placeOf(resultBox).get_x(), 496);
  EXPECT_EQ(placeOf(resultBox).get_width(), 112);
  EXPECT_EQ(placeOf(resultBox).get_height(), 288);
  EXPECT_EQ(placeOf(window_->按钮2()).get_x(), 387);
  EXPECT_EQ(placeOf(window_->按钮2()).get_y(), 182);
  EXPECT_EQ(placeOf(window_->按钮_获取单个sku数据()).get_x(), 320);
  EXPECT_EQ(placeOf(window_->编辑框1()).get_width(), 296);
  EXPECT_EQ(placeOf(window_->透明标签2()).get_width(), 344);
}

// Run twice by CTest: on the usual test screen, where the window has its
// usual place and size, and on a screen smaller than the window, where it
// shrinks to the screen and its content scrolls instead.
TEST_F(QueryWindowTest, OpensWithinTheMonitorsWorkArea) {
  Gdk::Rectangle area;
  Gdk::Display::get_default()->get_monitor_at_point(50, 50)->get_workarea(area);
  int left = 0, top = 0, width = 0, height = 0;
  window_->get_position(left, top);
  window_->get_size(width, height);
  EXPECT_EQ(width, std::min(666, area.get_width()));
  EXPECT_EQ(height, std::min(460, area.get_height()));
  EXPECT_EQ(left, std::min(50, area.get_x() + area.get_width() - width));
  EXPECT_EQ(top, std::min(50, area.get_y() + area.get_height() - height));
  EXPECT_GE(left, area.get_x());
  EXPECT_GE(top, area.get_y());

  // Every control keeps its size; the farthest corner is reached by scrolling.
  Gtk::Widget& results = window_->PlacedWidget(QueryControl::kBatchResults);
  EXPECT_EQ(results.get_allocation().get_width(), 112);
  EXPECT_GE(results.get_allocation().get_height(), 288);
  auto* content = dynamic_cast<Gtk::ScrolledWindow*>(window_->get_child());
  ASSERT_NE(content, nullptr);
  EXPECT_GE(content->get_hadjustment()->get_upper(), 608);
  EXPECT_GE(content->get_vadjustment()->get_upper(), 392);
}

TEST_F(QueryWindowTest, EveryResultStaysOnOneRowOfTheResultBox) {
  // Figures of 14 digits and more are wider than the box.
  RunBatch("7\n12345678901234\n9223372036854775807\n8");
  Gtk::TextView& results = window_->编辑框3();
  ASSERT_EQ(Text(results), "7\n12345678901234\n9223372036854775807\n8");
  Settle();
  int rows = 1;
  for (Gtk::TextIter at = results.get_buffer()->begin(); results.forward_display_line(at);) ++rows;
  EXPECT_EQ(rows, 4);
  // The box scrolls sideways instead, keeping its width.
  auto* box = dynamic_cast<Gtk::ScrolledWindow*>(&window_->PlacedWidget(QueryControl::kBatchResults));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->get_allocation().get_width(), 112);
  Glib::RefPtr<Gtk::Adjustment> sideways = box->get_hadjustment();
  EXPECT_GT(sideways->get_upper(), sideways->get_page_size());
}

TEST_F(QueryWindowTest, PastedLinesSplitAndResultsComeBackAsLinesAndOnTheClipboard) {
  // Pasted from another program: LF, CR LF and CR line breaks, a trailing
  // tab, a line of spaces.
  RunBatch("https://item.example.test/11.html\n22\t\r\n\r33\n  \n");
  EXPECT_EQ(estimator_.skus, (std::vector<std::string>{"11", "22", "33"}));
  EXPECT_EQ(Text(window_->编辑框3()), "11\n22\n33");
  EXPECT_EQ(ClipboardText(), "11\r\n22\r\n33");
  EXPECT_EQ(window_->进度条().get_text(), "3/3");

  window_->编辑框1().set_text(" https://item.example.test/4567.html");
  window_->按钮_获取单个sku数据().clicked();
  EXPECT_EQ(window_->透明标签_单个月销().get_text(), "月销：查询中…");
  EXPECT_FALSE(window_->按钮_获取单个sku数据().get_sensitive());
  ASSERT_TRUE(RunUntil([this] { return window_->按钮_获取单个sku数据().get_sensitive(); }));
  EXPECT_EQ(window_->透明标签_单个月销().get_text(), "月销：4567");
  EXPECT_EQ(ClipboardText(), "4567");
  EXPECT_EQ(window_->透明标签2().get_text().raw().rfind("获取月销成功且复制到剪贴板 - ", 0), 0u);

  window_->按钮_清空().clicked();
  EXPECT_EQ(window_->编辑框1().get_text(), "");
  EXPECT_EQ(Text(window_->编辑框2()), "");
  EXPECT_EQ(Text(window_->编辑框3()), "");
  EXPECT_EQ(window_->透明标签_单个月销().get_text(), "月销");
  EXPECT_EQ(window_->透明标签2().get_text(), "已清空，请在下面输入SKU或者PC商品链接");
}

// While slow requests wait, the window keeps drawing and answering: a timer
// of this process keeps firing while they wait; the batch button
// starts nothing, and 停止 ends the batch at once.
TEST_F(QueryWindowTest, WindowStaysResponsiveWhileRequestsWaitAndStopEndsTheBatch) {
  estimator_.delayMs = 5000;
  window_->并发().set_value(3);
  window_->编辑框2().get_buffer()->set_text("1\n2\n3\n4\n5\n6\n7\n8");
  window_->按钮2().clicked();
  EXPECT_EQ(estimator_.outstanding(), 3u);
  EXPECT_FALSE(window_->按钮2().get_sensitive());
  EXPECT_TRUE(window_->按钮_停止().get_sensitive());
  EXPECT_EQ(window_->透明标签2().get_text(), "正在批量查询，共8行…");
  EXPECT_EQ(window_->进度条().get_text(), "0/8");

  // The main loop keeps turning while the requests wait: a timer of this
  // process fires again and again before any answer has come.
  int ticks = 0;
  sigc::connection ticker = Glib::signal_timeout().connect(
      [&] {
        ++ticks;
        return true;
      },
      10);
  ASSERT_TRUE(RunUntil([&] { return ticks >= 20; }));
  ticker.disconnect();
  EXPECT_EQ(estimator_.outstanding(), 3u);

  window_->按钮2().clicked();  // refused: one batch at a time
  EXPECT_EQ(estimator_.skus.size(), 3u);

  // 停止 withdraws the waiting requests at once: none of them answers.
  window_->按钮_停止().clicked();
  EXPECT_EQ(estimator_.outstanding(), 0u);
  ASSERT_TRUE(RunUntil([&] { return window_->按钮2().get_sensitive(); }));
  EXPECT_EQ(Text(window_->编辑框3()), "未查询\n未查询\n未查询\n未查询\n未查询\n未查询\n未查询\n未查询");
  EXPECT_FALSE(window_->按钮_停止().get_sensitive());
  EXPECT_EQ(window_->透明标签2().get_text().raw().rfind("获取月销已停止：成功0个，失败0个，未查询8个", 0), 0u);
}

TEST_F(QueryWindowTest, KeysRunTheQueriesAndMoveTheFocusInLayoutOrder) {
  struct Case {
    const char* what;
    Gtk::Widget& from;
    guint keyval;
    guint state;
    // Where the focus is afterwards (none: not looked at), what was sent
    // and what 编辑框3 holds at once (a batch empties it first).
    Gtk::Widget* focusAfter;
    std::vector<std::string> sent;
    const char* results = "7";
  } cases[] = {
      {"Enter in 编辑框1", window_->编辑框1(), GDK_KEY_Return, 0, nullptr, {"4567"}},
      {"Alt+G", window_->编辑框2(), GDK_KEY_g, GDK_MOD1_MASK, nullptr, {"4567"}},
      {"Ctrl+Enter in 编辑框2", window_->编辑框2(), GDK_KEY_Return, GDK_CONTROL_MASK, nullptr, {"11", "22"}, ""},
      {"Tab in 编辑框1", window_->编辑框1(), GDK_KEY_Tab, 0, &window_->按钮_获取单个sku数据(), {}},
      {"Tab after 获取单个sku数据", window_->按钮_获取单个sku数据(), GDK_KEY_Tab, 0, &window_->编辑框2(), {}},
      {"Tab in 编辑框2", window_->编辑框2(), GDK_KEY_Tab, 0, &window_->按钮2(), {}},
      {"Shift+Tab in 编辑框2", window_->编辑框2(), GDK_KEY_Tab, GDK_SHIFT_MASK, &window_->按钮_获取单个sku数据(), {}},
      {"Tab after 清空", window_->按钮_清空(), GDK_KEY_Tab, 0, &window_->编辑框3(), {}},
      {"Tab in 编辑框3", window_->编辑框3(), GDK_KEY_Tab, 0, &window_->并发(), {}},
      {"a letter in 编辑框3", window_->编辑框3(), GDK_KEY_x, 0, &window_->编辑框3(), {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    estimator_.skus.clear();
    window_->编辑框1().set_text("4567");
    window_->编辑框2().get_buffer()->set_text("11\n22");
    window_->编辑框3().get_buffer()->set_text("7");
    c.from.grab_focus();
    ASSERT_EQ(window_->get_focus(), &c.from);
    PressKey(*window_, c.keyval, c.state);
    if (c.focusAfter) {
      EXPECT_EQ(window_->get_focus(), c.focusAfter);
    }
    EXPECT_EQ(estimator_.skus, c.sent);
    // A key never types into the boxes it does not belong to.
    EXPECT_EQ(Text(window_->编辑框2()), "11\n22");
    EXPECT_EQ(Text(window_->编辑框3()), c.results);
    ASSERT_TRUE(
        RunUntil([this] { return !window_->batchRunning() && window_->按钮_获取单个sku数据().get_sensitive(); }));
  }
}

TEST_F(QueryWindowTest, APasteIntoAnUntouchedSampleReplacesIt) {
  struct Case {
    const char* what;
    Gtk::Widget& box;
    std::function<std::string()> text;
    // Where a click would have left the caret: at the sample's end.
    std::function<void()> caretToEnd;
    const char* pasted;
  } cases[] = {
      {"编辑框1", window_->编辑框1(), [this] { return window_->编辑框1().get_text().raw(); },
       [this] { window_->编辑框1().set_position(-1); }, "300"},
      {"编辑框2", window_->编辑框2(), [this] { return Text(window_->编辑框2()); },
       [this] {
         auto buffer = window_->编辑框2().get_buffer();
         buffer->place_cursor(buffer->end());
       },
       "100\n200"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sample = c.text();
    c.box.grab_focus();
    Settle();
    c.caretToEnd();
    Gtk::Clipboard::get()->set_text(c.pasted);
    g_signal_emit_by_name(c.box.gobj(), "paste-clipboard");
    ASSERT_TRUE(RunUntil([&] { return c.text() != sample; }));
    EXPECT_EQ(c.text(), c.pasted);
  }
  // Text of the user's own is pasted into, as ever.
  window_->编辑框2().get_buffer()->place_cursor(window_->编辑框2().get_buffer()->end());
  Gtk::Clipboard::get()->set_text("\n300");
  g_signal_emit_by_name(window_->编辑框2().gobj(), "paste-clipboard");
  ASSERT_TRUE(RunUntil([&] { return Text(window_->编辑框2()) != "100\n200"; }));
  EXPECT_EQ(Text(window_->编辑框2()), "100\n200\n300");
}

TEST_F(QueryWindowTest, ClearAsksFirstWhileABatchRunsAndEscKeepsTheBatch) {
  estimator_.delayMs = 5000;
  window_->编辑框2().get_buffer()->set_text("1\n2\n3\n4\n5\n6");
  window_->按钮2().clicked();
  ASSERT_TRUE(window_->batchRunning());

  window_->按钮_清空().clicked();
  ASSERT_NE(window_->question(), nullptr);
  test::Settle(50);
  EXPECT_TRUE(window_->question()->get_visible());
  EXPECT_TRUE(window_->batchRunning());
  EXPECT_EQ(Text(window_->编辑框2()), "1\n2\n3\n4\n5\n6");
  PressKey(*window_->question(), GDK_KEY_Escape);
  ASSERT_TRUE(RunUntil([this] { return window_->question() == nullptr; }));
  EXPECT_TRUE(window_->batchRunning());
  EXPECT_EQ(estimator_.outstanding(), 4u);
  EXPECT_EQ(Text(window_->编辑框2()), "1\n2\n3\n4\n5\n6");

  window_->按钮_清空().clicked();
  ASSERT_NE(window_->question(), nullptr);
  window_->question()->response(Gtk::RESPONSE_YES);
  ASSERT_TRUE(RunUntil([this] { return window_->question() == nullptr; }));
  EXPECT_FALSE(window_->batchRunning());
  EXPECT_EQ(estimator_.outstanding(), 0u);
  EXPECT_EQ(Text(window_->编辑框2()), "");
  EXPECT_EQ(window_->进度条().get_text(), "");
  EXPECT_TRUE(window_->按钮2().get_sensitive());
}

// The longest status the window writes: a stopped batch with every count
// in five digits, the expired login, the time and a damaged history's note.
TEST_F(QueryWindowTest, TheLongestStatusStaysInItsPlaceAtEveryTextSize) {
  const std::string longest =
      "获取月销已停止：成功99999个，失败99999个，未查询99999个（登录已过期，请重新登录），结果已复制到剪贴板 - "
      "2021年12月31日23时59分59秒（历史文件已损坏，已另存为history.sqlite.damaged-20211231-235959，并新建了历史）";
  Glib::RefPtr<Gtk::Settings> settings = Gtk::Settings::get_default();
  const int usualDpi = settings->property_gtk_xft_dpi().get_value();
  struct Neighbour {
    const char* name;
    Gtk::Widget& widget;
  } neighbours[] = {{"编辑框1", window_->编辑框1()},
                    {"按钮_获取单个sku数据", window_->按钮_获取单个sku数据()},
                    {"透明标签_单个月销", window_->透明标签_单个月销()}};
  auto placeOf = [this](Gtk::Widget& widget) {
    int left = 0, top = 0;
    widget.translate_coordinates(*window_, 0, 0, left, top);
    return Gdk::Rectangle(left, top, widget.get_allocated_width(), widget.get_allocated_height());
  };
  Gtk::Label& status = window_->透明标签2();
  status.set_text(longest);
  for (double scale : {1.0, 1.25, 1.5}) {
    SCOPED_TRACE(scale);
    settings->property_gtk_xft_dpi() = static_cast<int>(96 * 1024 * scale);
    Settle();
    // The label keeps its place; its text, shortened, lies inside it and
    // clear of the controls around it (the Part's places themselves touch).
    const Gdk::Rectangle place = placeOf(status);
    EXPECT_EQ(place.get_x(), 304);
    EXPECT_EQ(place.get_y(), 8);
    EXPECT_EQ(place.get_width(), 344);
    EXPECT_EQ(place.get_height(), 40);
    EXPECT_TRUE(status.get_layout()->is_ellipsized());
    int offsetX = 0, offsetY = 0, textWidth = 0, textHeight = 0;
    status.get_layout_offsets(offsetX, offsetY);
    status.get_layout()->get_pixel_size(textWidth, textHeight);
    const Gtk::Allocation own = status.get_allocation();
    const Gdk::Rectangle text(place.get_x() + offsetX - own.get_x(), place.get_y() + offsetY - own.get_y(), textWidth,
                              textHeight);
    EXPECT_GE(text.get_x(), place.get_x());
    EXPECT_GE(text.get_y(), place.get_y());
    EXPECT_LE(text.get_x() + text.get_width(), place.get_x() + place.get_width());
    EXPECT_LE(text.get_y() + text.get_height(), place.get_y() + place.get_height());
    for (const Neighbour& n : neighbours) {
      Gdk::Rectangle other = placeOf(n.widget);
      EXPECT_FALSE(text.intersects(other)) << n.name << " at " << other.get_x() << "," << other.get_y();
    }
  }
  settings->property_gtk_xft_dpi() = usualDpi;
}

// Takes the history's saves and lets the test tell how each went.
class HeldRecorder : public QueryRecorder {
 public:
  void Record(std::vector<FinishedQuery>, Saved saved) override { pending.push_back(std::move(saved)); }
  std::vector<Saved> pending;
};

TEST_F(QueryWindowTest, NotesThatMatterStayUntilTheUserActsAndTheTooltipHoldsTheWhole) {
  HeldRecorder recorder;
  window_->SetRecorder(&recorder);
  RunBatch("5");
  ASSERT_EQ(recorder.pending.size(), 1u);
  const std::string note = "（历史未保存：磁盘空间不足）";

  // A single query is out when the batch's save fails: its answer writes a
  // new status, and the note stays after it.
  estimator_.delayMs = 200;
  window_->编辑框1().set_text("7");
  window_->按钮_获取单个sku数据().clicked();
  recorder.pending[0](Utf8ToGbk(note));
  EXPECT_EQ(window_->透明标签2().get_text().raw().find(note),
            window_->透明标签2().get_text().raw().size() - note.size());
  ASSERT_TRUE(RunUntil([this] { return window_->按钮_获取单个sku数据().get_sensitive(); }));
  std::string shown = window_->透明标签2().get_text();
  EXPECT_EQ(shown.rfind("获取月销成功且复制到剪贴板 - ", 0), 0u) << shown;
  EXPECT_NE(shown.find(note), std::string::npos) << shown;
  EXPECT_EQ(window_->透明标签2().get_tooltip_text(), shown);

  // An export that failed is a note too.
  EXPECT_FALSE(window_->ExportLastBatch("/nonexistent-folder/结果.csv"));
  shown = window_->透明标签2().get_text();
  EXPECT_EQ(shown.rfind("导出失败：", 0), 0u) << shown;
  EXPECT_NE(shown.find(note), std::string::npos) << shown;

  // The next query the user starts clears them.
  window_->set_focus(window_->编辑框1());
  PressKey(*window_, GDK_KEY_Return);
  ASSERT_TRUE(RunUntil([this] { return window_->按钮_获取单个sku数据().get_sensitive(); }));
  shown = window_->透明标签2().get_text();
  EXPECT_EQ(shown.find("（"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("导出失败"), std::string::npos) << shown;
  window_->SetRecorder(nullptr);
}

// Each table row as "line|input|SKU|月销|result".
std::vector<std::string> TableRows(QueryWindow& window) {
  std::vector<std::string> rows;
  Glib::RefPtr<Gtk::TreeModel> model = window.结果表格().get_model();
  for (const Gtk::TreeRow& row : model->children()) {
    std::string text;
    for (int column = 0; column < 5; ++column) {
      if (column > 0) text += '|';
      if (column == 0) {
        int number = 0;
        row.get_value(0, number);
        text += std::to_string(number);
      } else {
        Glib::ustring cell;
        row.get_value(column, cell);
        text += cell.raw();
      }
    }
    rows.push_back(text);
  }
  return rows;
}

TEST_F(QueryWindowTest, TheTableFollowsABatchWhoseAnswersComeOutOfOrder) {
  window_->结果表().set_expanded(true);
  // Later requests answer sooner; 99 fails.
  estimator_.delayMs = 400;
  estimator_.failing = {"99"};
  window_->并发().set_value(3);
  window_->编辑框2().get_buffer()->set_text("1\n\nhttps://item.example.test/2.html\n3\n99\n5\n");
  window_->按钮2().clicked();
  EXPECT_EQ(TableRows(*window_),
            (std::vector<std::string>{"1|1|1||查询中", "2||||", "3|https://item.example.test/2.html|2||查询中",
                                      "4|3|3||查询中", "5|99|99||排队中", "6|5|5||排队中"}));
  // The third request answers first: its row is filled while those above
  // still wait, and the next line goes out.
  ASSERT_TRUE(RunUntil([this] { return TableRows(*window_)[3] == "4|3|3|3|3"; }));
  EXPECT_EQ(TableRows(*window_)[0], "1|1|1||查询中");
  EXPECT_EQ(TableRows(*window_)[4], "5|99|99||查询中");
  EXPECT_EQ(Text(window_->编辑框3()), "");

  ASSERT_TRUE(RunUntil([this] { return !window_->batchRunning(); }));
  const std::vector<std::string> rows = TableRows(*window_);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "1|1|1|1|1");
  EXPECT_EQ(rows[1], "2||||");
  EXPECT_EQ(rows[2], "3|https://item.example.test/2.html|2|2|2");
  EXPECT_EQ(rows[4].rfind("5|99|99||失败：", 0), 0u) << rows[4];
  EXPECT_GT(rows[4].size(), std::string("5|99|99||失败：").size());
  EXPECT_EQ(rows[5], "6|5|5|5|5");
  // 编辑框3 keeps one result per non-blank line, as ever.
  EXPECT_EQ(Text(window_->编辑框3()), "1\n2\n3\n失败\n5");
  // The table's head holds the whole status line.
  EXPECT_EQ(window_->结果表状态().get_text(), window_->透明标签2().get_text());

  // The selection copies as tab-separated rows, blank lines kept.
  window_->结果表格().get_selection()->select(Gtk::TreePath("1"));
  window_->结果表格().get_selection()->select(Gtk::TreePath("2"));
  window_->结果表格().grab_focus();
  PressKey(*window_, GDK_KEY_c, GDK_CONTROL_MASK);
  EXPECT_EQ(ClipboardText(), "2\t\t\t\t\r\n3\thttps://item.example.test/2.html\t2\t2\t2\r\n");

  Settle();
  EXPECT_TRUE(test::SaveWindowScreenshot(*window_, test::ArtifactDir() + "/query-window-table.png"));
}

// A batch that an expired login stops, with a failure before it: after a
// new login the window offers to go on, and only the failed and unsent lines
// are sent again; the boxes, the clipboard, the table and the export then
// hold the whole batch in input order.
TEST_F(QueryWindowTest, RetryAfterANewLoginSendsOnlyTheFailedAndUnsentLines) {
  window_->并发().set_value(1);
  estimator_.failing = {"99"};
  estimator_.expiring = {"7"};
  RunBatch("1\n99\n\n7\n8\n9");
  EXPECT_EQ(estimator_.skus, (std::vector<std::string>{"1", "99", "7"}));
  EXPECT_EQ(expired_, 1);
  EXPECT_EQ(Text(window_->编辑框3()), "1\n失败\n失败\n未查询\n未查询");
  EXPECT_TRUE(window_->按钮_重试().get_sensitive());

  // The login is back and the platform answers everything.
  estimator_.failing.clear();
  estimator_.expiring.clear();
  estimator_.skus.clear();
  window_->OfferResume();
  ASSERT_NE(window_->question(), nullptr);
  window_->question()->response(Gtk::RESPONSE_YES);
  ASSERT_TRUE(RunUntil([this] { return window_->question() == nullptr && !window_->batchRunning(); }));
  EXPECT_EQ(estimator_.skus, (std::vector<std::string>{"99", "7", "8", "9"}));
  EXPECT_EQ(Text(window_->编辑框3()), "1\n99\n7\n8\n9");
  EXPECT_EQ(ClipboardText(), "1\r\n99\r\n7\r\n8\r\n9");
  EXPECT_EQ(TableRows(*window_),
            (std::vector<std::string>{"1|1|1|1|1", "2|99|99|99|99", "3||||", "4|7|7|7|7", "5|8|8|8|8", "6|9|9|9|9"}));
  EXPECT_EQ(window_->透明标签2().get_text().raw().rfind("获取月销成功且复制到剪贴板 - ", 0), 0u);
  EXPECT_FALSE(window_->按钮_重试().get_sensitive());
  // Nothing is left to go on with.
  window_->OfferResume();
  EXPECT_EQ(window_->question(), nullptr);

  char folder[] = "/tmp/jdsales-retry-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string csvPath = std::string(folder) + "/结果.csv";
  ASSERT_TRUE(window_->ExportLastBatch(csvPath));
  std::ifstream in(csvPath, std::ios::binary);
  const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Every line in input order, each with its figure.
  std::size_t at = 0;
  for (const char* row : {"\r\n1,", ",1,成功,", "\r\n2,", ",99,成功,", "\r\n4,", ",7,成功,", "\r\n5,", ",8,成功,",
                          "\r\n6,", ",9,成功,"}) {
    const std::size_t found = csv.find(row, at);
    EXPECT_NE(found, std::string::npos) << row << "\n" << csv;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6) << csv;
  std::filesystem::remove_all(std::string(folder));

  // 重试 itself does the same for a plain failure.
  estimator_.failing = {"5"};
  RunBatch("4\n5");
  estimator_.failing.clear();
  estimator_.skus.clear();
  window_->OfferResume();  // not stopped by the login: nothing offered
  EXPECT_EQ(window_->question(), nullptr);
  window_->按钮_重试().clicked();
  ASSERT_TRUE(RunUntil([this] { return !window_->batchRunning(); }));
  EXPECT_EQ(estimator_.skus, (std::vector<std::string>{"5"}));
  EXPECT_EQ(Text(window_->编辑框3()), "4\n5");
}

TEST_F(QueryWindowTest, AnswersOutOfOrderStillFillTheBoxInInputOrder) {
  estimator_.delayMs = 200;  // later requests answer sooner
  RunBatch("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
  EXPECT_EQ(Text(window_->编辑框3()), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
  EXPECT_EQ(estimator_.mostOut, 4u);
}

TEST_F(QueryWindowTest, ClosingTheWindowMidBatchCancelsEverythingAndEndsOnce) {
  estimator_.delayMs = 300;
  window_->编辑框2().get_buffer()->set_text("1\n2\n3\n4\n5\n6");
  window_->按钮2().clicked();
  ASSERT_EQ(estimator_.outstanding(), 4u);
  window_->close();
  ASSERT_TRUE(RunUntil([this] { return closed_ > 0; }));
  EXPECT_EQ(closed_, 1);
  EXPECT_EQ(estimator_.outstanding(), 0u);
  window_.reset();  // the program ends: the window goes
  Settle();         // no answer may arrive for the gone window
  EXPECT_EQ(estimator_.skus.size(), 4u);
}

TEST_F(QueryWindowTest, HistoryButtonAsksForTheHistoryWindowEvenMidBatch) {
  EXPECT_EQ(window_->按钮_历史().get_label(), "历史(_H)");
  estimator_.delayMs = 5000;
  window_->编辑框2().get_buffer()->set_text("1\n2");
  window_->按钮2().clicked();
  EXPECT_TRUE(window_->按钮_历史().get_sensitive());
  window_->按钮_历史().clicked();
  EXPECT_EQ(historyAsked_, 1);
}

TEST_F(QueryWindowTest, ExportSavesTheLastBatchAsTheChosenFile) {
  RunBatch("https://item.example.test/100012243776.html\n\n12345678901234\nnot a sku");
  EXPECT_TRUE(window_->按钮_导出().get_sensitive());
  char folder[] = "/tmp/jdsales-export-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string csvPath = std::string(folder) + "/结果.csv";
  const std::string xlsxPath = std::string(folder) + "/结果.xlsx";

  // The program's own umask is 077; the export is the user's document and
  // gets the mode the user's umask gives.
  const mode_t programUmask = ::umask(077);
  const bool exported = window_->ExportLastBatch(csvPath);
  ::umask(programUmask);
  ASSERT_TRUE(exported);
  struct stat saved {};
  ASSERT_EQ(::stat(csvPath.c_str(), &saved), 0);
  EXPECT_EQ(saved.st_mode & 0777, 0644u);
  EXPECT_EQ(window_->透明标签2().get_text(), "结果已导出到 结果.csv");
  std::ifstream in(csvPath, std::ios::binary);
  const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF行号,输入,SKU,月销,结果,查询时间\r\n", 0), 0u) << csv;
  // The header and one row per non-empty line, numbered as pasted.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4) << csv;
  EXPECT_NE(csv.find("\r\n1,https://item.example.test/100012243776.html,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n3,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("12345678901234"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n4,not a sku,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("成功"), std::string::npos) << csv;
  EXPECT_NE(csv.find("未找到SKU"), std::string::npos) << csv;

  ASSERT_TRUE(window_->ExportLastBatch(xlsxPath));
  std::ifstream xlsx(xlsxPath, std::ios::binary);
  char magic[2] = {};
  xlsx.read(magic, 2);
  EXPECT_EQ(std::string(magic, 2), "PK");

  // A folder that is not there: the failure is told, nothing is written.
  EXPECT_FALSE(window_->ExportLastBatch(std::string(folder) + "/missing/结果.csv"));
  EXPECT_EQ(window_->透明标签2().get_text().raw().rfind("导出失败：", 0), 0u);
  std::filesystem::remove_all(std::string(folder));
}

// A batch holds the data folder's run lock while it runs, so a scheduled
// run waits for it; a batch started while another run holds the lock runs
// all the same, as the seller asked for it.
TEST_F(QueryWindowTest, ABatchHoldsTheRunLockWhileItRuns) {
  char folder[] = "/tmp/jdsales-runlock-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  env_.dataFolder = std::string(folder) + "/";
  const std::string lockPath = DataFilePath(env_.dataFolder, kRunLockFileName);
  window_ = std::make_unique<QueryWindow>(env_, estimator_, QueryWindow::Actions{[] {}, [] {}, [] {}});
  Settle();

  estimator_.delayMs = 5000;
  window_->编辑框2().get_buffer()->set_text("1\n2\n3");
  window_->按钮2().clicked();
  ASSERT_TRUE(window_->batchRunning());
  EXPECT_EQ(watch::RunLock::TryTake(lockPath).state(), watch::RunLock::State::kBusy);
  window_->按钮_停止().clicked();
  ASSERT_TRUE(RunUntil([this] { return !window_->batchRunning(); }));
  EXPECT_TRUE(watch::RunLock::TryTake(lockPath).held());

  {
    const watch::RunLock scheduled = watch::RunLock::TryTake(lockPath);
    ASSERT_TRUE(scheduled.held());
    estimator_.delayMs = 1;
    RunBatch("4\n5");
    EXPECT_EQ(Text(window_->编辑框3()), "4\n5");
  }
  // The batch that found the lock taken does not take it afterwards.
  EXPECT_TRUE(watch::RunLock::TryTake(lockPath).held());
  window_.reset();
  std::filesystem::remove_all(std::string(folder));
}

}  // namespace
}  // namespace jdsales
