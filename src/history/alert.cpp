#include "history/alert.h"

#include <cmath>
#include <limits>

namespace jdsales::history {

double ChangePercentOf(int64_t previousFigure, int64_t latestFigure) {
  // In doubles: the difference of two extreme figures would overflow an
  // int64_t, and a previous figure of 0 gives an infinity, not a trap.
  const double previous = static_cast<double>(previousFigure);
  const double latest = static_cast<double>(latestFigure);
  if (previousFigure == 0) {
    if (latestFigure == 0) return 0;
    return latestFigure > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  }
  // Measured against the previous figure's size, so that a rise is always
  // positive even from a (never expected) negative figure.
  return (latest - previous) * 100.0 / std::fabs(previous);
}

bool CrossesThreshold(int64_t previousFigure, int64_t latestFigure, double thresholdPercent) {
  // A NaN threshold compares false and so never alerts.
  return std::fabs(ChangePercentOf(previousFigure, latestFigure)) > thresholdPercent;
}

}  // namespace jdsales::history
