// What the history chart draws: each product's figures over time, and the
// look that tells its line apart from the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jdsales {

struct ChartPoint {
  std::int64_t timeMs = 0;  // UTC Unix ms
  std::int64_t figure = 0;
};

struct ChartSeries {
  std::string label;               // UTF-8, as the legend and the hover show it
  std::vector<ChartPoint> points;  // oldest first
};

struct ChartColour {
  double red = 0;
  double green = 0;
  double blue = 0;
  bool operator==(const ChartColour&) const = default;
};

enum class ChartDash { kSolid, kDashed, kDotted, kDashDot };

struct ChartLineStyle {
  ChartColour colour;
  ChartDash dash = ChartDash::kSolid;
  bool operator==(const ChartLineStyle&) const = default;
};

struct ChartRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

}  // namespace jdsales
