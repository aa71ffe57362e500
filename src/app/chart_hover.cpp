/*
 * Maps instants and figures to pixels, and searches the other way for the figure nearest the
 * pointer. The search first narrows each series to a time window around the pointer, then measures
 * pixel distances using the same mapping functions. The series and point indices it returns pick
 * out what ChartHoverText puts into words.
 */
#include "app/chart_hover.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "app/chart_scale.h"

namespace jdsales {

double ChartXOf(const ChartScales& s, std::int64_t timeMs) {
  // Each end is converted before subtracting, since the difference of two far-apart 64-bit values
  // could overflow. The range must not be empty, or this divides by zero.
  const double span = static_cast<double>(s.highMs) - static_cast<double>(s.lowMs);
  return s.plot.x + (static_cast<double>(timeMs) - static_cast<double>(s.lowMs)) / span * s.plot.width;
}

double ChartYOf(const ChartScales& s, std::int64_t figure) {
  const double span = static_cast<double>(s.highFigure) - static_cast<double>(s.lowFigure);
  // Pixel y grows downwards, so the height share is taken off the bottom edge and larger figures
  // stand higher.
  return s.plot.y + s.plot.height -
         (static_cast<double>(figure) - static_cast<double>(s.lowFigure)) / span * s.plot.height;
}

std::optional<ChartHover> NearestChartPoint(std::span<const ChartSeries> series, const ChartScales& scales, double x,
                                            double y, double reach) {
  // Empty ranges would make the mapping divide by zero. Writing the reach test as a negation also
  // refuses NaN.
  if (scales.plot.width <= 0 || scales.plot.height <= 0 || scales.highMs <= scales.lowMs ||
      scales.highFigure <= scales.lowFigure || !(reach >= 0)) {
    return std::nullopt;
  }
  // The instants within reach of x, in doubles like the drawing.
  const double msPerPixel =
      (static_cast<double>(scales.highMs) - static_cast<double>(scales.lowMs)) / scales.plot.width;
  // With a plot at x 50, 400 wide, covering 0 to 4000 ms, a pixel is 10 ms. A pointer at 250 with
  // reach 24 then gives the window 1760 to 2240 ms.
  const double earliest = static_cast<double>(scales.lowMs) + (x - reach - scales.plot.x) * msPerPixel;
  const double latest = static_cast<double>(scales.lowMs) + (x + reach - scales.plot.x) * msPerPixel;
  const double right = scales.plot.x + scales.plot.width;
  const double bottom = scales.plot.y + scales.plot.height;

  std::optional<ChartHover> nearest;
  // Distances are compared squared, which needs no square root; a reach of 24 starts this at 576.
  double best = reach * reach;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const auto& points = series[i].points;
    auto first = std::lower_bound(points.begin(), points.end(), earliest,
                                  [](const ChartPoint& p, double t) { return static_cast<double>(p.timeMs) < t; });
    for (auto p = first; p != points.end() && static_cast<double>(p->timeMs) <= latest; ++p) {
      const double px = ChartXOf(scales, p->timeMs);
      const double py = ChartYOf(scales, p->figure);
      if (px < scales.plot.x || px > right || py < scales.plot.y || py > bottom) continue;
      const double distance = (px - x) * (px - x) + (py - y) * (py - y);
      // A point exactly at the reach is accepted only while nothing has been found. Later equal
      // distances lose, so the earlier series, and within it the earlier point, is kept.
      if (distance < best || (distance == best && !nearest)) {
        best = distance;
        nearest = ChartHover{i, static_cast<std::size_t>(p - points.begin())};
      }
    }
  }
  return nearest;
}

std::string ChartHoverText(const ChartSeries& series, const ChartPoint& point) {
  std::int64_t seconds = point.timeMs / 1000;
  // Division rounds towards zero, so instants before 1970 need one second less: -1500 ms gives -1
  // with remainder -500, and becomes -2.
  if (point.timeMs % 1000 < 0) --seconds;
  const time_t at = static_cast<time_t>(seconds);
  std::tm tm{};
  char date[32];
  std::size_t length = 0;
  // The length stays 0 if either call fails, and the buffer is then not read.
  if (localtime_r(&at, &tm)) length = std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &tm);
  // An instant the calendar cannot show still has its figure told.
  const std::string when = length > 0 ? std::string(date, length) : "?";
  return series.label + "\n" + when + "  月销 " + FigureText(point.figure);
}

}  // namespace jdsales
