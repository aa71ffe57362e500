// The history window's chart: each selected product's figures over time as a
// line, with date and figure axes and a legend of SKUs.
#pragma once

#include <cairomm/context.h>
#include <gtkmm/drawingarea.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jdsales {

struct ChartPoint {
  std::int64_t timeMs = 0;  // UTC Unix ms
  std::int64_t figure = 0;
};

struct ChartSeries {
  std::string label;               // UTF-8, the SKU
  std::vector<ChartPoint> points;  // oldest first
};

// The desktop's UI family, so that Chinese falls back to the installed CJK font.
inline constexpr const char* kHistoryChartFont = "Sans 9";
// A line has no more points than this: longer histories are thinned evenly.
inline constexpr std::size_t kMaxDrawnPoints = 2000;
// Shown instead of axes when there is nothing to draw.
inline constexpr const char* kHistoryChartHint = "选择商品查看月销走势";

struct ChartColour {
  double red = 0;
  double green = 0;
  double blue = 0;
};

// The line colour of the `index`th series: eight distinct colours, cycled.
ChartColour HistoryChartSeriesColour(std::size_t index);

struct ChartRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Where DrawHistoryChart puts the plot (inside the axes) for these arguments;
// empty when it draws the hint or the area is too small for axes.
ChartRect HistoryChartPlotArea(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height,
                               std::span<const ChartSeries> series);

// Draws the whole chart into a width x height area of `cr`.
void DrawHistoryChart(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height,
                      std::span<const ChartSeries> series);

class HistoryChartArea : public Gtk::DrawingArea {
 public:
  HistoryChartArea();
  void SetSeries(std::vector<ChartSeries> series);  // redraws
  const std::vector<ChartSeries>& series() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::vector<ChartSeries> series_;
};

}  // namespace jdsales
