// Axis ticks for the history chart: figures at 1-2-5 steps and instants at
// calendar steps in local time. Pure arithmetic, no drawing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jdsales {

// More ticks than this crowd a chart of a few hundred pixels.
inline constexpr int kMaxAxisTicks = 8;

struct FigureTick {
  std::int64_t value = 0;
  std::string label;  // "0", "2,500", "1.2万", "3亿"
};

// The figure axis runs from `low` to `high` (both ticks) in `step`s.
struct FigureAxis {
  std::int64_t low = 0;
  std::int64_t high = 1;
  std::int64_t step = 1;
  std::vector<FigureTick> ticks;  // low first, at most the asked count
};

// Ticks covering [least, most] at the smallest 1-2-5 step that keeps to
// `maxTicks` (at least 3). The axis starts at zero when the data fills at
// least the upper half of it anyway, or always with `fromZero` (a change
// then looks as large as it is); it never goes below zero for non-negative
// data; a flat series still gets a range above its level. Figures beyond
// +-10^18 are held at that bound (no monthly figure is that large; it keeps
// the arithmetic inside 64 bits).
FigureAxis FigureAxisFor(std::int64_t least, std::int64_t most, int maxTicks = kMaxAxisTicks, bool fromZero = false);

// The whole figure with thousands separators: "13,500", "-7", "0".
std::string FigureText(std::int64_t value);

struct TimeTick {
  std::int64_t timeMs = 0;  // UTC Unix ms
  std::string label;        // local time: "12-15 08:00", "12-15", "2026-12", "2026"
};

// The time axis spans [lowMs, highMs], a little wider than the data so that
// the first and last figures do not sit on the frame, and at least an hour.
struct TimeAxis {
  std::int64_t lowMs = 0;
  std::int64_t highMs = 1;
  std::vector<TimeTick> ticks;  // strictly increasing, inside [lowMs, highMs]
};

// Ticks at round local instants (minutes and hours within a day, days and
// weeks within a few weeks, months and years beyond) at the finest calendar
// step that keeps to `maxTicks` (at least 2). Instants are held within the
// years 1970 to 9999.
TimeAxis TimeAxisFor(std::int64_t earliestMs, std::int64_t latestMs, int maxTicks = kMaxAxisTicks);

}  // namespace jdsales
