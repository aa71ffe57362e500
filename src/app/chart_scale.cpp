#include "app/chart_scale.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>

namespace jdsales {
namespace {

constexpr std::int64_t kFigureBound = 1'000'000'000'000'000'000;
constexpr std::int64_t kWan = 10'000;
constexpr std::int64_t kYi = 100'000'000;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

std::string GroupThousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Every label of one axis uses the same unit and the same number of decimals,
// so that the column of labels reads as one scale.
std::string FigureLabel(std::int64_t value, std::int64_t divisor, int decimals, const char* unit) {
  if (value == 0) return "0";
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const auto udivisor = static_cast<std::uint64_t>(divisor);
  std::string label = value < 0 ? "-" : "";
  label += GroupThousands(magnitude / udivisor);
  if (decimals > 0) {
    std::string fraction = std::to_string(magnitude % udivisor);
    const int width = divisor == kYi ? 8 : 4;
    fraction.insert(0, static_cast<std::size_t>(width) - fraction.size(), '0');
    label += '.';
    label += fraction.substr(0, static_cast<std::size_t>(decimals));
  }
  return label + unit;
}

void LabelFigureTicks(FigureAxis& axis) {
  const std::int64_t largest = std::max(std::abs(axis.low), std::abs(axis.high));
  std::int64_t divisor = 1;
  const char* unit = "";
  if (largest >= kYi) {
    divisor = kYi;
    unit = "亿";
  } else if (largest >= kWan) {
    divisor = kWan;
    unit = "万";
  }
  // A step of 2 * 10^k below the unit needs as many decimals as 10^k does.
  int decimals = 0;
  for (std::int64_t place = divisor; place > 1 && axis.step % place != 0; place /= 10) ++decimals;
  for (std::int64_t v = axis.low;; v += axis.step) {
    axis.ticks.push_back({v, FigureLabel(v, divisor, decimals, unit)});
    if (v >= axis.high) break;
  }
}

}  // namespace

std::string FigureText(std::int64_t value) {
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return (value < 0 ? "-" : "") + GroupThousands(magnitude);
}

FigureAxis FigureAxisFor(std::int64_t least, std::int64_t most, int maxTicks, bool fromZero) {
  // Data on both sides of zero needs a tick below, at and above it.
  maxTicks = std::max(maxTicks, 3);
  least = std::clamp(least, -kFigureBound, kFigureBound);
  most = std::clamp(most, -kFigureBound, kFigureBound);
  if (least > most) std::swap(least, most);

  if (least == most) {
    // A flat line gets the stretch between it and zero, with room above it.
    if (most > 0) {
      least = 0;
      most += 1;
    } else if (most < 0) {
      least -= 1;
      most = 0;
    } else {
      most = 1;
    }
  } else if (least >= 0 && least <= most / 2) {
    least = 0;
  } else if (most <= 0 && most >= least / 2) {
    most = 0;
  }
  if (fromZero) {
    least = std::min<std::int64_t>(least, 0);
    most = std::max<std::int64_t>(most, 0);
  }

  FigureAxis axis;
  for (std::int64_t decade = 1;; decade *= 10) {
    for (const std::int64_t factor : {1, 2, 5}) {
      const std::int64_t step = decade * factor;
      const std::int64_t low = FloorDiv(least, step) * step;
      const std::int64_t high = CeilDiv(most, step) * step;
      if ((high - low) / step + 1 <= maxTicks) {
        axis.low = low;
        axis.high = high;
        axis.step = step;
        LabelFigureTicks(axis);
        return axis;
      }
    }
  }
}

namespace {

// 9999-12-30 UTC: its local year has four digits in every time zone.
constexpr std::int64_t kLatestMs = 253'402'128'000'000;
constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
constexpr std::int64_t kDayMs = 24 * kHourMs;

enum class Unit { kMinute, kHour, kDay, kWeek, kHalfMonth, kMonth, kYear };

struct CalendarStep {
  Unit unit;
  int count;
  std::int64_t nominalMs;  // a typical length, to skip steps far too fine
};

constexpr std::array kSteps = {
    CalendarStep{Unit::kMinute, 5, 5 * kMinuteMs},
    CalendarStep{Unit::kMinute, 10, 10 * kMinuteMs},
    CalendarStep{Unit::kMinute, 15, 15 * kMinuteMs},
    CalendarStep{Unit::kMinute, 30, 30 * kMinuteMs},
    CalendarStep{Unit::kHour, 1, kHourMs},
    CalendarStep{Unit::kHour, 2, 2 * kHourMs},
    CalendarStep{Unit::kHour, 3, 3 * kHourMs},
    CalendarStep{Unit::kHour, 6, 6 * kHourMs},
    CalendarStep{Unit::kHour, 12, 12 * kHourMs},
    CalendarStep{Unit::kDay, 1, kDayMs},
    CalendarStep{Unit::kDay, 2, 2 * kDayMs},
    CalendarStep{Unit::kDay, 3, 3 * kDayMs},
    CalendarStep{Unit::kDay, 5, 5 * kDayMs},
    CalendarStep{Unit::kWeek, 1, 7 * kDayMs},
    CalendarStep{Unit::kHalfMonth, 1, 15 * kDayMs},
    CalendarStep{Unit::kMonth, 1, 30 * kDayMs},
    CalendarStep{Unit::kMonth, 2, 61 * kDayMs},
    CalendarStep{Unit::kMonth, 3, 91 * kDayMs},
    CalendarStep{Unit::kMonth, 6, 182 * kDayMs},
    CalendarStep{Unit::kYear, 1, 365 * kDayMs},
    CalendarStep{Unit::kYear, 2, 730 * kDayMs},
    CalendarStep{Unit::kYear, 5, 1826 * kDayMs},
    CalendarStep{Unit::kYear, 10, 3652 * kDayMs},
    CalendarStep{Unit::kYear, 20, 7305 * kDayMs},
    CalendarStep{Unit::kYear, 50, 18262 * kDayMs},
    CalendarStep{Unit::kYear, 100, 36524 * kDayMs},
    CalendarStep{Unit::kYear, 200, 73048 * kDayMs},
    CalendarStep{Unit::kYear, 500, 182621 * kDayMs},
    CalendarStep{Unit::kYear, 1000, 365242 * kDayMs},
    CalendarStep{Unit::kYear, 2000, 730485 * kDayMs},
    CalendarStep{Unit::kYear, 5000, 1826211 * kDayMs},
};

std::tm LocalTime(std::int64_t ms) {
  const time_t seconds = static_cast<time_t>(FloorDiv(ms, 1000));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

// mktime settles out-of-range fields (the 32nd of a month, hour 24) into a
// real local instant.
std::int64_t FromLocal(std::tm tm) {
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&tm)) * 1000;
}

// The tick of `step` at or before `ms`.
std::tm AlignDown(std::int64_t ms, const CalendarStep& step) {
  std::tm tm = LocalTime(ms);
  tm.tm_sec = 0;
  if (step.unit == Unit::kMinute) {
    tm.tm_min -= tm.tm_min % step.count;
    return tm;
  }
  tm.tm_min = 0;
  if (step.unit == Unit::kHour) {
    tm.tm_hour -= tm.tm_hour % step.count;
    return tm;
  }
  tm.tm_hour = 0;
  switch (step.unit) {
    case Unit::kDay:
      tm.tm_mday -= (tm.tm_mday - 1) % step.count;
      while (step.count > 1 && tm.tm_mday > 29) tm.tm_mday -= step.count;
      break;
    case Unit::kWeek:
      tm.tm_mday -= (tm.tm_wday + 6) % 7;  // back to Monday
      break;
    case Unit::kHalfMonth:
      tm.tm_mday = tm.tm_mday >= 15 ? 15 : 1;
      break;
    case Unit::kMonth:
      tm.tm_mday = 1;
      tm.tm_mon -= tm.tm_mon % step.count;
      break;
    case Unit::kYear: {
      tm.tm_mday = 1;
      tm.tm_mon = 0;
      const int year = tm.tm_year + 1900;
      tm.tm_year -= year % step.count;
      break;
    }
    default:
      break;
  }
  return tm;
}

// The tick after `tm`, which is a settled tick of `step`.
std::tm Advance(std::tm tm, const CalendarStep& step) {
  switch (step.unit) {
    case Unit::kMinute:
      tm.tm_min += step.count;
      break;
    case Unit::kHour:
      tm.tm_hour += step.count;
      break;
    case Unit::kDay:
      // Days of the month 1, 1 + n, 1 + 2n... up to the 29th: a step never
      // crosses into the next month except to its first day, so every month
      // starts on a tick.
      tm.tm_mday += step.count;
      if (tm.tm_mday > 29 && step.count > 1) {
        tm.tm_mday = 1;
        ++tm.tm_mon;
      }
      break;
    case Unit::kWeek:
      tm.tm_mday += 7;
      break;
    case Unit::kHalfMonth:
      if (tm.tm_mday == 1) {
        tm.tm_mday = 15;
      } else {
        tm.tm_mday = 1;
        ++tm.tm_mon;
      }
      break;
    case Unit::kMonth:
      tm.tm_mon += step.count;
      break;
    case Unit::kYear:
      tm.tm_year += step.count;
      break;
  }
  return tm;
}

std::string TimeLabel(std::int64_t ms, Unit unit) {
  const char* format = "%Y";
  switch (unit) {
    case Unit::kMinute:
    case Unit::kHour:
      format = "%m-%d %H:%M";
      break;
    case Unit::kDay:
    case Unit::kWeek:
    case Unit::kHalfMonth:
      format = "%m-%d";
      break;
    case Unit::kMonth:
      format = "%Y-%m";
      break;
    case Unit::kYear:
      break;
  }
  const std::tm tm = LocalTime(ms);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, format, &tm);
  return std::string(text, n);
}

// The ticks of `step` inside [low, high]; false when there are more than
// `maxTicks`. The walk stops one past the limit, so a fine step over a long
// span costs no more than a coarse one.
bool TicksAt(const CalendarStep& step, std::int64_t low, std::int64_t high, int maxTicks,
             std::vector<TimeTick>& ticks) {
  ticks.clear();
  std::tm tm = AlignDown(low, step);
  std::int64_t previous = low - 1;
  for (int walked = 0; walked <= maxTicks + 2; ++walked) {
    std::int64_t at = FromLocal(tm);
    tm = LocalTime(at);  // settled fields for the next step
    if (at > high) return true;
    // A clock turned back (summer time ending) may repeat a local hour; each
    // instant is kept once, in order.
    if (at >= low && at > previous) {
      if (static_cast<int>(ticks.size()) == maxTicks) return false;
      ticks.push_back({at, TimeLabel(at, step.unit)});
      previous = at;
    }
    tm = Advance(tm, step);
  }
  return false;
}

}  // namespace

TimeAxis TimeAxisFor(std::int64_t earliestMs, std::int64_t latestMs, int maxTicks) {
  maxTicks = std::max(maxTicks, 2);
  earliestMs = std::clamp<std::int64_t>(earliestMs, 0, kLatestMs);
  latestMs = std::clamp<std::int64_t>(latestMs, 0, kLatestMs);
  if (earliestMs > latestMs) std::swap(earliestMs, latestMs);

  TimeAxis axis;
  const std::int64_t span = latestMs - earliestMs;
  if (span < kHourMs) {
    const std::int64_t middle = earliestMs + span / 2;
    axis.lowMs = middle - kHourMs / 2;
    axis.highMs = middle + kHourMs / 2;
  } else {
    axis.lowMs = earliestMs - span / 25;
    axis.highMs = latestMs + span / 25;
  }
  axis.highMs = std::min(axis.highMs, kLatestMs);

  const std::int64_t width = axis.highMs - axis.lowMs;
  for (const CalendarStep& step : kSteps) {
    if (width / step.nominalMs > maxTicks + 1) continue;
    if (TicksAt(step, axis.lowMs, axis.highMs, maxTicks, axis.ticks)) return axis;
  }
  axis.ticks.clear();
  return axis;
}

}  // namespace jdsales
