// The history window's chart: each selected product's figures over time as a
// line, with titled date and figure axes, a legend of the products' labels,
// and the figure under the pointer told beside it.
#pragma once

#include <cairomm/context.h>
#include <gtkmm/drawingarea.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/chart_hover.h"
#include "app/chart_series.h"

namespace jdsales {

// The desktop's UI family, so that Chinese falls back to the installed CJK font.
inline constexpr const char* kHistoryChartFont = "Sans 9";
// A line has no more points than this: longer histories are thinned evenly.
inline constexpr std::size_t kMaxDrawnPoints = 2000;
// Shown instead of axes when there is nothing to draw.
inline constexpr const char* kHistoryChartHint = "选择商品查看月销走势";
// The axes' titles: the figure axis' above it, the date axis' below it.
inline constexpr const char* kFigureAxisTitle = "月销";
inline constexpr const char* kTimeAxisTitle = "日期";

// How the `index`th series is drawn: ten colours, then the same ten again
// dashed, dotted and dash-dotted, so forty lines in a row look different.
ChartLineStyle HistoryChartSeriesStyle(std::size_t index);
// Its colour alone.
ChartColour HistoryChartSeriesColour(std::size_t index);

// What the seller chose to see beyond the figures themselves.
struct ChartView {
  bool figuresFromZero = false;     // the figure axis starts at 0
  std::optional<ChartHover> hover;  // the figure told beside its marker
};

// Where DrawHistoryChart puts the plot (inside the axes) and the ranges of
// its axes for these arguments; none when it draws the hint or the area is
// too small for axes.
std::optional<ChartScales> HistoryChartScales(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height,
                                              std::span<const ChartSeries> series, const ChartView& view = {});
// Its plot alone; empty when there is none.
ChartRect HistoryChartPlotArea(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height,
                               std::span<const ChartSeries> series, const ChartView& view = {});

// Draws the whole chart into a width x height area of `cr`.
void DrawHistoryChart(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height,
                      std::span<const ChartSeries> series, const ChartView& view = {});

class HistoryChartArea : public Gtk::DrawingArea {
 public:
  HistoryChartArea();
  void SetSeries(std::vector<ChartSeries> series);  // redraws
  const std::vector<ChartSeries>& series() const;
  void SetFiguresFromZero(bool fromZero);  // redraws
  bool figuresFromZero() const { return view_.figuresFromZero; }

  // Tells the figure nearest to (x, y) in the area, as the pointer moving
  // there does; nothing when none is within reach.
  void PointAt(double x, double y);
  // The figure told, and its words; none before the chart is drawn.
  const std::optional<ChartHover>& hover() const { return view_.hover; }
  std::string hoverText() const;
  // The plot and its axes as last drawn.
  const std::optional<ChartScales>& scales() const { return scales_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  void SetHover(std::optional<ChartHover> hover);

  std::vector<ChartSeries> series_;
  ChartView view_;
  std::optional<ChartScales> scales_;
};

}  // namespace jdsales
