// Which figure of the history chart the pointer is over, and its words.
// Pure arithmetic on the plot's place and its axes' ranges, so the chart and
// its tests agree on where every figure stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/chart_series.h"

namespace jdsales {

// The plot area and the ranges its edges stand for.
struct ChartScales {
  ChartRect plot;
  std::int64_t lowMs = 0;  // at the plot's left edge
  std::int64_t highMs = 1;
  std::int64_t lowFigure = 0;  // at the plot's bottom edge
  std::int64_t highFigure = 1;
};

// Where an instant and a figure stand in the area. In doubles: a stray
// record far outside the axes must not overflow.
double ChartXOf(const ChartScales& scales, std::int64_t timeMs);
double ChartYOf(const ChartScales& scales, std::int64_t figure);

// A pointer farther than this from every figure points at none.
inline constexpr double kChartHoverReach = 24;

struct ChartHover {
  std::size_t series = 0;  // index into the series drawn
  std::size_t point = 0;   // index into that series' points
  bool operator==(const ChartHover&) const = default;
};

// The figure nearest to the pointer at (x, y), within `reach` pixels and
// inside the plot (a figure beyond the axes is not drawn, so not offered).
// Ties go to the series drawn first. Relies on each series' points being
// oldest first: only those within reach of x in time are looked at.
std::optional<ChartHover> NearestChartPoint(std::span<const ChartSeries> series, const ChartScales& scales, double x,
                                            double y, double reach = kChartHoverReach);

// What the hover shows: the series' label, then the local date and time and
// the whole figure ("100012043978\n2026-12-04 10:00  月销 13,500").
std::string ChartHoverText(const ChartSeries& series, const ChartPoint& point);

}  // namespace jdsales
