// The query window's controls with a scripted estimator, in this process
// under the test display: layout and first texts, the window's fit to the
// screen, the GBK/UTF-8 edge, and a batch that the user interrupts by
// clicking again or by closing the window.
#include "app/query_window.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <glib.h>
#include <glibmm/main.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clipboard_text.h"
#include "platform/gui/desktop.h"
#include "platform/gui/window_system.h"

namespace jdsales {
namespace {

// Answers {"data":{"totalUV":<sku>}} for a numeric SKU; runs `onRequest`
// before answering (tests use it to act "while the request is out").
class ScriptedEstimator : public Estimator {
 public:
  Text Estimate(std::string_view sku, EstimateOutcome& outcome) override {
    skus.emplace_back(sku);
    if (onRequest) onRequest(skus.size());
    outcome = EstimateOutcome{EstimateFailure::kNone, 200, "application/json"};
    return "{\"data\":{\"totalUV\":" + std::string(sku) + "}}";
  }
  std::vector<std::string> skus;
  std::function<void(std::size_t)> onRequest;
};

class QueryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !InitWindowSystem()) GTEST_SKIP() << "needs a display";
    env_.settings = DefaultSettings();
    env_.settings.productPageHost = "item.example.test";
    window_ = std::make_unique<QueryWindow>(env_, estimator_,
                                            QueryWindow::Actions{[this] { ++closed_; }, [this] { ++expired_; }});
    Settle();
  }
  void TearDown() override {
    window_.reset();
    ProcessPendingEvents();
  }
  static void Settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until)
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
  static std::string Text(Gtk::TextView& view) { return view.get_buffer()->get_text(); }

  AppEnvironment env_;
  ScriptedEstimator estimator_;
  std::unique_ptr<QueryWindow> window_;
  int closed_ = 0;
  int expired_ = 0;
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
  window_->编辑框2().get_buffer()->set_text("7\n12345678901234\n9223372036854775807\n8");
  window_->按钮2().clicked();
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
  // Pasted from another program: LF, CR LF and CR line breaks, full-width text.
  window_->编辑框2().get_buffer()->set_text("https://item.example.test/11.html\n22\r\n\r33\n  \n");
  window_->按钮2().clicked();
  EXPECT_EQ(estimator_.skus, (std::vector<std::string>{"11", "22", "33", ""}));
  EXPECT_EQ(Text(window_->编辑框3()), "11\n22\n33\n失败");
  EXPECT_EQ(ClipboardText(), "11\r\n22\r\n33\r\n\xCA\xA7\xB0\xDC");

  window_->编辑框1().set_text("https://item.example.test/4567.html");
  window_->按钮_获取单个sku数据().clicked();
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

TEST_F(QueryWindowTest, ASecondClickDuringABatchRunsNestedAndBothFinish) {
  window_->编辑框2().get_buffer()->set_text("1\n2\n3");
  estimator_.onRequest = [this](std::size_t count) {
    if (count == 1) Glib::signal_idle().connect_once([this] { window_->按钮2().clicked(); });
  };
  window_->按钮2().clicked();
  // The nested batch ran between lines 1 and 2 of the first, then the first
  // went on, appending to what the box held.
  EXPECT_EQ(estimator_.skus, (std::vector<std::string>{"1", "1", "2", "3", "2", "3"}));
  EXPECT_EQ(Text(window_->编辑框3()), "1\n2\n3\n2\n3");
}

TEST_F(QueryWindowTest, ClosingTheWindowMidBatchStopsTheBatchAndEndsOnce) {
  window_->编辑框2().get_buffer()->set_text("1\n2\n3\n4");
  estimator_.onRequest = [this](std::size_t count) {
    if (count == 2) Glib::signal_idle().connect_once([this] { window_->close(); });
  };
  window_->按钮2().clicked();
  EXPECT_EQ(estimator_.skus, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(closed_, 1);
  // The batch stopped before its clipboard and status writes.
  EXPECT_EQ(window_->透明标签2().get_text(), "在下面输入SKU或者PC商品链接");
  window_.reset();  // the program ends: the window goes, nothing touches it
  ProcessPendingEvents();
}

}  // namespace
}  // namespace jdsales
