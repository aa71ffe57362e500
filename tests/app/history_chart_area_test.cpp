// The chart widget in a real window under the test display: what it draws
// for the series it is given, and again after they change; the figure under
// the pointer told as the pointer moves over it and gone when it leaves.
#include "app/history_chart.h"

#include <cairomm/surface.h>
#include <glib.h>
#include <gtkmm/window.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_loop_wait.h"

#include "platform/gui/window_system.h"
#include "support/test_paths.h"
#include "window_screenshot.h"

namespace jdsales {
namespace {

constexpr std::int64_t kDecember1 = 1'796'054'400'000;  // 2026-12-01 00:00 UTC+8
constexpr std::int64_t kDayMs = 86'400'000;

std::uint32_t Rgb(const ChartColour& c) {
  auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
  return byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

class HistoryChartAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // POSIX writes the offset with the opposite sign, so "CST-8" means UTC+8, the zone in which
    // kDecember1 is midnight and the hover texts are expected.
    setenv("TZ", "CST-8", 1);
    tzset();
    // A skip leaves window_ null, and TearDown still runs after it; resetting a null pointer does
    // nothing.
    if (!std::getenv("DISPLAY") || !InitWindowSystem()) GTEST_SKIP() << "needs a display";
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(640, 360);
    // The window owns the chart and destroys it with itself. The tests fetch it back with
    // get_child(), and their static_cast holds as long as the chart is the window's direct child.
    window_->add(*Gtk::make_managed<HistoryChartArea>());
    window_->show_all();
    // The window has to be mapped and laid out before a test asks for its allocation or its GDK
    // window.
    Settle();
  }
  void TearDown() override {
    window_.reset();
    // Handles what the destroyed window left in the queue, so that it does not reach the next
    // test.
    ProcessPendingEvents();
  }
  static void Settle() { test::Settle(300); }
  // The window as drawn, read back from the PNG it was saved as.
  Cairo::RefPtr<Cairo::ImageSurface> Shot(const std::string& name) {
    const std::string path = test::ArtifactDir() + "/" + name;
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the callers assert
    // on the surface instead.
    EXPECT_TRUE(test::SaveWindowScreenshot(*window_, path));
    return Cairo::ImageSurface::create_from_png(path);
  }
  static int CountColour(const Cairo::RefPtr<Cairo::ImageSurface>& image, std::uint32_t rgb) {
    int n = 0;
    for (int y = 0; y < image->get_height(); ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image->get_data() + y * image->get_stride());
      // Rows are found by the stride, which may be wider than the pixels need. The mask drops the
      // top byte, which holds alpha or nothing of use.
      for (int x = 0; x < image->get_width(); ++x) n += (row[x] & 0xffffff) == rgb ? 1 : 0;
    }
    return n;
  }

  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(HistoryChartAreaTest, DrawsTheSeriesItIsGivenAndTheHintWhenCleared) {
  auto& chart = *static_cast<HistoryChartArea*>(window_->get_child());
  EXPECT_GE(chart.get_allocated_width(), 640);
  EXPECT_GE(chart.get_allocated_height(), 360);
  auto empty = Shot("history_chart_area_empty.png");
  ASSERT_TRUE(empty);
  EXPECT_EQ(CountColour(empty, Rgb(HistoryChartSeriesColour(0))), 0);
  // At least nine tenths of the 230,400 pixels of the default size, that is more than 207,360,
  // leaving the rest for the hint's letters.
  EXPECT_GT(CountColour(empty, 0xffffff), 640 * 360 * 9 / 10) << "a white page with the hint";

  std::vector<ChartSeries> series = {
      {"100012043978", {{kDecember1, 1200}, {kDecember1 + 3 * kDayMs, 1500}, {kDecember1 + 9 * kDayMs, 1400}}},
      {"100008348542", {{kDecember1 + kDayMs, 300}, {kDecember1 + 8 * kDayMs, 900}}},
  };
  int draws = 0;
  // Connected to run before the chart's own drawing. The comma expression counts the call and
  // returns false, which lets the drawing go on.
  chart.signal_draw().connect([&draws](const Cairo::RefPtr<Cairo::Context>&) { return ++draws, false; }, false);
  chart.SetSeries(series);
  EXPECT_EQ(chart.series().size(), 2u);
  EXPECT_EQ(chart.series()[1].label, "100008348542");
  Settle();
  EXPECT_GT(draws, 0) << "new series repaint the window";
  auto drawn = Shot("history_chart_area.png");
  ASSERT_TRUE(drawn);
  for (std::size_t i = 0; i < series.size(); ++i)
    EXPECT_GT(CountColour(drawn, Rgb(HistoryChartSeriesColour(i))), 50) << series[i].label;

  chart.SetSeries({});
  EXPECT_TRUE(chart.series().empty());
  Settle();
  auto cleared = Shot("history_chart_area_cleared.png");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(CountColour(cleared, Rgb(HistoryChartSeriesColour(0))), 0);
  EXPECT_EQ(CountColour(cleared, Rgb(HistoryChartSeriesColour(1))), 0);
}

TEST_F(HistoryChartAreaTest, ThePointerOverAFigureTellsItAndLeavingHidesIt) {
  auto& chart = *static_cast<HistoryChartArea*>(window_->get_child());
  // 36,000,000 ms are ten hours, so the second figure stands at 10:00 on 4 December, the time the
  // hover text has to show.
  chart.SetSeries({{"100012043978", {{kDecember1, 1200}, {kDecember1 + 3 * kDayMs + 36'000'000, 1500}}},
                   {"京东自营-7", {{kDecember1 + kDayMs, 300}, {kDecember1 + 8 * kDayMs, 900}}}});
  Settle();
  ASSERT_TRUE(chart.scales());
  const ChartScales scales = *chart.scales();
  // Events as the window system sends them to the chart's own window.
  auto send = [&](GdkEventType type, double x, double y) {
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      // gdk_event_free drops a reference to the event's window, so the event needs one of its own;
      // without it the chart's window would lose a reference with each event sent.
      event->motion.window = GDK_WINDOW(g_object_ref(chart.get_window()->gobj()));
      event->motion.x = x;
      event->motion.y = y;
    } else {
      event->crossing.window = GDK_WINDOW(g_object_ref(chart.get_window()->gobj()));
      event->crossing.x = x;
      event->crossing.y = y;
    }
    // Delivered within the call, not through the queue, so hover() can be checked straight after
    // send.
    gtk_widget_event(GTK_WIDGET(chart.gobj()), event);
    gdk_event_free(event);
  };
  const double x = ChartXOf(scales, kDecember1 + 3 * kDayMs + 36'000'000);
  const double y = ChartYOf(scales, 1500);
  // Four pixels right and three up put the pointer five pixels from the figure, near it but not on
  // it.
  send(GDK_MOTION_NOTIFY, x + 4, y - 3);
  ASSERT_TRUE(chart.hover());
  EXPECT_EQ(*chart.hover(), (ChartHover{0, 1}));
  EXPECT_EQ(chart.hoverText(), "100012043978\n2026-12-04 10:00  月销 1,500");
  Settle();
  auto shot = Shot("history_chart_area_hover.png");
  ASSERT_TRUE(shot);
  // The box's pale fill around the words.
  EXPECT_GT(CountColour(shot, 0xfffff0), 300);

  // Goes straight from one figure to another with no leave event in between, so the old hover has
  // to give way to the new one.
  send(GDK_MOTION_NOTIFY, ChartXOf(scales, kDecember1 + 8 * kDayMs), ChartYOf(scales, 900) + 5);
  ASSERT_TRUE(chart.hover());
  EXPECT_EQ(chart.hoverText(), "京东自营-7\n2026-12-09 00:00  月销 900");

  send(GDK_LEAVE_NOTIFY, -1, -1);
  EXPECT_FALSE(chart.hover());
  Settle();
  auto left = Shot("history_chart_area_left.png");
  ASSERT_TRUE(left);
  EXPECT_LT(CountColour(left, 0xfffff0), 50);
}

}  // namespace
}  // namespace jdsales
