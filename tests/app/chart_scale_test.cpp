// The chart's axes: figure ticks at 1-2-5 steps that cover the data, and
// time ticks at round local instants, under time zones set by the test.
#include "app/chart_scale.h"

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace jdsales {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// The tests hold expected ranges to ±10^18. The widest one, 2 × 10^18, still fits a signed 64-bit
// integer, whereas kMax - kMin would overflow.
constexpr std::int64_t kBound = 1'000'000'000'000'000'000;

// Strips trailing zeros and looks at what is left: 5000 becomes 5 and passes, 2500 becomes 25 and
// fails. Zero has to be turned away first, because 0 % 10 is 0 and the loop would never end.
bool IsNiceStep(std::int64_t step) {
  if (step <= 0) return false;
  while (step % 10 == 0) step /= 10;
  return step == 1 || step == 2 || step == 5;
}

std::vector<std::string> Labels(const FigureAxis& axis) {
  std::vector<std::string> out;
  for (const FigureTick& t : axis.ticks) out.push_back(t.label);
  return out;
}

TEST(FigureAxis, TicksCoverTheDataAtNiceEvenStepsWithinTheCount) {
  // The cases include flat series, a reversed pair (7, 3), a tick count of 0 and both ends of the
  // 64-bit range.
  struct Case {
    std::int64_t least, most;
    int maxTicks;
  } cases[] = {
      {0, 0, 8},       {1, 1, 8},         {5000, 5000, 8}, {0, 1, 8},         {5000, 5200, 8},
      {100, 12345, 8}, {12000, 12500, 8}, {0, 4321, 3},    {7, 3, 8},         {-50, -10, 8},
      {-30, 40, 8},    {-30, 40, 0},      {999, 1001, 5},  {1, 999999999, 8}, {-kBound, kBound, 8},
      {kMin, kMax, 8}, {kMin, kMax, 3},   {kMax, kMax, 8}, {kMin, kMin, 8},   {0, kMax, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.least) + ".." + std::to_string(c.most) + " max " + std::to_string(c.maxTicks));
    const FigureAxis axis = FigureAxisFor(c.least, c.most, c.maxTicks);
    // The expected range is the input put in order and then clamped: (7, 3) is checked as 3..7,
    // and kMin..kMax as -10^18..10^18.
    const std::int64_t least = std::clamp(std::min(c.least, c.most), -kBound, kBound);
    const std::int64_t most = std::clamp(std::max(c.least, c.most), -kBound, kBound);
    EXPECT_TRUE(IsNiceStep(axis.step)) << axis.step;
    EXPECT_LE(axis.low, least);
    EXPECT_GE(axis.high, most);
    // Strictly less, even for a flat series: a range of zero height could not be used to scale a
    // figure.
    EXPECT_LT(axis.low, axis.high);
    // Data without negative figures must not get an axis that dips below zero; the next check is
    // the mirror image for data wholly below zero.
    if (least >= 0) {
      EXPECT_GE(axis.low, 0);
    }
    if (most < 0) {
      EXPECT_LE(axis.high, 0);
    }
    // This one is an ASSERT because front() and back() below need a tick to read.
    ASSERT_GE(axis.ticks.size(), 2u);
    // A request under three ticks is held to three, so the case asking for 0 may still get up to
    // 3.
    EXPECT_LE(axis.ticks.size(), static_cast<std::size_t>(std::max(c.maxTicks, 3)));
    EXPECT_EQ(axis.ticks.front().value, axis.low);
    EXPECT_EQ(axis.ticks.back().value, axis.high);
    // Together with the two end checks, this proves that the ticks run from low to high in whole
    // steps with no gap.
    for (std::size_t i = 1; i < axis.ticks.size(); ++i)
      EXPECT_EQ(axis.ticks[i].value - axis.ticks[i - 1].value, axis.step);
  }
}

TEST(FigureAxis, FlatSeriesGetsARangeAboveItsLevelFromZero) {
  for (const std::int64_t level : {std::int64_t{0}, std::int64_t{1}, std::int64_t{5000}, std::int64_t{123456}}) {
    const FigureAxis axis = FigureAxisFor(level, level);
    EXPECT_EQ(axis.low, 0) << level;
    EXPECT_GT(axis.high, level) << level;
  }
  // Below zero the range is mirrored: it hangs from 0 and reaches past the level, so -70 does not
  // lie on the lower edge.
  const FigureAxis negative = FigureAxisFor(-70, -70);
  EXPECT_LT(negative.low, -70);
  EXPECT_EQ(negative.high, 0);
}

TEST(FigureAxis, StartsAtZeroOnlyWhenTheDataStillFillsTheUpperHalf) {
  EXPECT_EQ(FigureAxisFor(100, 12345).low, 0);
  // 6000 is exactly half of 12000, the edge of the rule, and the axis still starts at zero.
  EXPECT_EQ(FigureAxisFor(6000, 12000).low, 0);
  // A small change on a large figure would be a flat line from zero.
  const FigureAxis close = FigureAxisFor(5000, 5200);
  EXPECT_EQ(close.low, 5000);
  EXPECT_EQ(close.high, 5200);
}

TEST(FigureAxis, FromZeroStartsTheAxisAtZeroWhateverTheData) {
  struct Case {
    std::int64_t least, most;
    std::int64_t low, high;  // with the option
  } cases[] = {
      {19000, 21000, 0, 25000},  // a single product's months around 2万
      {5000, 5200, 0, 6000},    {7, 7, 0, 8}, {0, 0, 0, 1},
      {-50, -10, -50, 0},  // below zero the axis already reaches 0 from below
  };
  // From zero, 21000 needs a top of 25000 in steps of 5000; steps of 2000 would take twelve ticks
  // to reach 22000. The flat 7 ends at 8 and the flat 0 at 1, so a flat series keeps room above
  // its level here too.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.least) + ".." + std::to_string(c.most));
    const FigureAxis axis = FigureAxisFor(c.least, c.most, kMaxAxisTicks, true);
    EXPECT_EQ(axis.low, c.low);
    EXPECT_EQ(axis.high, c.high);
    EXPECT_EQ(axis.ticks.front().value, c.low);
  }
  // Without it, the same months fill the axis.
  EXPECT_EQ(FigureAxisFor(19000, 21000).low, 19000);
}

TEST(FigureAxis, FigureTextIsTheWholeFigureGrouped) {
  struct Case {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"}, {999, "999"}, {13500, "13,500"}, {-1234567, "-1,234,567"}, {kMin, "-9,223,372,036,854,775,808"}};
  // kMin has no positive counterpart in 64 bits, so text made by negating the value first would
  // overflow on the last case.
  for (const Case& c : cases) EXPECT_EQ(FigureText(c.value), c.text);
}

TEST(FigureAxis, LabelsGroupThousandsBelowTenThousandAndCountInWanAndYiAbove) {
  // 万 is 10^4 and 亿 is 10^8. One axis keeps one unit, and the step sets its decimals: steps of 100
  // from 12000 need two (1.20万, 1.21万), steps of 5000 need one (-2.0万, -1.5万), steps of 20000
  // none. Zero is a bare 0 without unit or decimals.
  struct Case {
    std::int64_t least, most;
    std::vector<std::string> labels;
  } cases[] = {
      {0, 4321, {"0", "1,000", "2,000", "3,000", "4,000", "5,000"}},
      {5000, 5200, {"5,000", "5,050", "5,100", "5,150", "5,200"}},
      {12000, 12500, {"1.20万", "1.21万", "1.22万", "1.23万", "1.24万", "1.25万"}},
      {0, 86000, {"0", "2万", "4万", "6万", "8万", "10万"}},
      {0, 250'000'000, {"0", "0.5亿", "1.0亿", "1.5亿", "2.0亿", "2.5亿"}},
      {-30, 40, {"-30", "-20", "-10", "0", "10", "20", "30", "40"}},
      {-20000, 0, {"-2.0万", "-1.5万", "-1.0万", "-0.5万", "0"}},
      {0, 0, {"0", "1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Labels(FigureAxisFor(c.least, c.most)), c.labels) << c.least << ".." << c.most;
  // Huge figures still read as one scale.
  const FigureAxis huge = FigureAxisFor(0, kMax);
  // The top is held at 10^18, and 10^18 / 10^8 gives the 10,000,000,000 in the label.
  EXPECT_EQ(huge.ticks.back().label, "10,000,000,000亿");
}

// Local time in the zone the test set, as UTC Unix ms.
std::int64_t LocalMs(int year, int month, int day, int hour = 0, int minute = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // With -1, mktime works out for itself whether summer time applies on that date; a fixed 0 would
  // put summer instants an hour off. The result depends on the zone in force at the call, so a
  // test that switches zones does so before it calls this.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&tm)) * 1000;
}

std::tm Local(std::int64_t ms) {
  const time_t s = static_cast<time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&s, &tm);
  return tm;
}

std::vector<std::string> Labels(const TimeAxis& axis) {
  std::vector<std::string> out;
  for (const TimeTick& t : axis.ticks) out.push_back(t.label);
  return out;
}

// TZ belongs to the whole process, so the fixture puts back what it found. saved_ is filled when
// the fixture is constructed, before SetUp overwrites the variable, and an empty value is restored
// as unset.
class TimeAxisTest : public ::testing::Test {
 protected:
  // POSIX zone strings count hours west of Greenwich as positive, so the minus sign here means
  // east.
  void SetUp() override { UseZone("CST-8"); }  // UTC+8 all year
  void TearDown() override {
    if (saved_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", saved_.c_str(), 1);
    }
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    // localtime_r need not look at TZ again by itself, so tzset has to follow each change of the
    // variable.
    tzset();
  }
  // The rules common to every time axis: it covers the data, spans at least an hour, and has ticks
  // that lie inside it in strictly rising order. The ASSERT leaves only this helper; the calling
  // test goes on.
  static void ExpectWellFormed(const TimeAxis& axis, std::int64_t earliest, std::int64_t latest, int maxTicks) {
    EXPECT_LE(axis.lowMs, earliest);
    EXPECT_GE(axis.highMs, latest);
    EXPECT_GE(axis.highMs - axis.lowMs, 3'600'000);
    ASSERT_FALSE(axis.ticks.empty());
    EXPECT_LE(axis.ticks.size(), static_cast<std::size_t>(maxTicks));
    for (std::size_t i = 0; i < axis.ticks.size(); ++i) {
      EXPECT_GE(axis.ticks[i].timeMs, axis.lowMs);
      EXPECT_LE(axis.ticks[i].timeMs, axis.highMs);
      if (i > 0) {
        // Strictly later, so an instant that appears twice fails as well as one out of order.
        EXPECT_GT(axis.ticks[i].timeMs, axis.ticks[i - 1].timeMs);
      }
    }
  }

 private:
  std::string saved_ = getenv("TZ") ? getenv("TZ") : "";
};

TEST_F(TimeAxisTest, SpansOfHoursDaysWeeksMonthsAndYearsTickAtRoundLocalInstants) {
  // The table is built inside the test body, after SetUp, so its LocalMs calls use UTC+8. Each
  // case checks the label's form and, separately, that the instant is round on the local clock:
  // Mondays for seven weeks, quarter starts for three years.
  struct Case {
    const char* name;
    std::int64_t earliest, latest;
    const char* labelPattern;
    bool (*round)(const std::tm&);
  } cases[] = {
      {"20 minutes", LocalMs(2026, 12, 15, 9, 5), LocalMs(2026, 12, 15, 9, 25), R"(12-15 \d\d:\d\d)",
       [](const std::tm& t) { return t.tm_sec == 0 && t.tm_min % 5 == 0; }},
      {"a working day", LocalMs(2026, 12, 15, 8, 0), LocalMs(2026, 12, 15, 18, 30), R"(12-15 \d\d:00)",
       [](const std::tm& t) { return t.tm_min == 0 && t.tm_sec == 0; }},
      {"two days", LocalMs(2026, 12, 14, 20, 0), LocalMs(2026, 12, 16, 9, 0), R"(12-1[4-6] \d\d:00)",
       [](const std::tm& t) { return t.tm_min == 0 && t.tm_hour % 6 == 0; }},
      {"a week", LocalMs(2026, 12, 8), LocalMs(2026, 12, 15), R"(12-\d\d)",
       [](const std::tm& t) { return t.tm_hour == 0 && t.tm_min == 0; }},
      {"five weeks", LocalMs(2026, 11, 10), LocalMs(2026, 12, 15), R"(1[12]-(01|06|11|16|21|26))",
       [](const std::tm& t) { return t.tm_hour == 0 && t.tm_min == 0; }},
      {"seven weeks", LocalMs(2026, 11, 1), LocalMs(2026, 12, 20), R"(1[12]-\d\d)",
       [](const std::tm& t) { return t.tm_hour == 0 && t.tm_wday == 1; }},
      {"over new year", LocalMs(2026, 11, 1), LocalMs(2027, 3, 20), R"(202[67]-\d\d)",
       [](const std::tm& t) { return t.tm_hour == 0 && t.tm_mday == 1; }},
      {"three years", LocalMs(2024, 2, 1), LocalMs(2026, 12, 15), R"(202\d-(01|04|07|10))",
       [](const std::tm& t) { return t.tm_mday == 1 && t.tm_mon % 3 == 0; }},
      {"decades", LocalMs(1990, 6, 1), LocalMs(2026, 12, 15), R"((19|20)\d[05])",
       [](const std::tm& t) { return t.tm_mon == 0 && t.tm_mday == 1 && t.tm_hour == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TimeAxis axis = TimeAxisFor(c.earliest, c.latest);
    ExpectWellFormed(axis, c.earliest, c.latest, kMaxAxisTicks);
    EXPECT_GE(axis.ticks.size(), 3u);
    for (const TimeTick& tick : axis.ticks) {
      // regex_match has to match the whole label, so `12-\d\d` also rejects a day label that
      // carries an hour.
      EXPECT_TRUE(std::regex_match(tick.label, std::regex(c.labelPattern))) << tick.label;
      EXPECT_TRUE(c.round(Local(tick.timeMs))) << tick.label;
    }
  }
}

TEST_F(TimeAxisTest, HoursOfOneDayReadInLocalTime) {
  const std::int64_t from = LocalMs(2026, 12, 15, 8, 0);
  const std::int64_t to = LocalMs(2026, 12, 15, 14, 0);
  EXPECT_EQ(Labels(TimeAxisFor(from, to)),
            (std::vector<std::string>{"12-15 08:00", "12-15 09:00", "12-15 10:00", "12-15 11:00", "12-15 12:00",
                                      "12-15 13:00", "12-15 14:00"}));
  // The same instants eight hours earlier on a UTC clock.
  UseZone("UTC0");
  // The axis gets the same milliseconds as before; only the zone used for the labels differs, and
  // 08:00 at UTC+8 is 00:00 UTC.
  EXPECT_EQ(Labels(TimeAxisFor(from, to)).front(), "12-15 00:00");
}

TEST_F(TimeAxisTest, DaysAndMonthsAtTheFinestStepThatFits) {
  // Daily ticks would number ten here, so the axis goes to every second day, counted from the 1st.
  EXPECT_EQ(Labels(TimeAxisFor(LocalMs(2026, 12, 1), LocalMs(2026, 12, 10))),
            (std::vector<std::string>{"12-01", "12-03", "12-05", "12-07", "12-09"}));
  EXPECT_EQ(Labels(TimeAxisFor(LocalMs(2026, 3, 10), LocalMs(2026, 8, 20))),
            (std::vector<std::string>{"2026-04", "2026-05", "2026-06", "2026-07", "2026-08"}));
  // Five monthly ticks do not fit in four, so every second month is taken. They are counted from
  // January (01, 03, 05, 07), not from the first month in range, which is why April is skipped.
  EXPECT_EQ(Labels(TimeAxisFor(LocalMs(2026, 3, 10), LocalMs(2026, 8, 20), 4)),
            (std::vector<std::string>{"2026-05", "2026-07"}));
}

TEST_F(TimeAxisTest, OneInstantGetsAnHourAroundItWithTicks) {
  const std::int64_t at = LocalMs(2026, 12, 15, 14, 23);
  const TimeAxis axis = TimeAxisFor(at, at);
  ExpectWellFormed(axis, at, at, kMaxAxisTicks);
  // A single instant has no width of its own, so the axis is widened to exactly the shortest span
  // allowed.
  EXPECT_EQ(axis.highMs - axis.lowMs, 3'600'000);
  EXPECT_EQ(axis.ticks.front().label.substr(0, 6), "12-15 ");
}

TEST_F(TimeAxisTest, FewTicksAskedStillGivesOrderedTicksWithinTheCount) {
  const std::int64_t from = LocalMs(2026, 1, 1);
  for (const std::int64_t to : {from + 60'000, LocalMs(2026, 1, 2), LocalMs(2026, 2, 28), LocalMs(2031, 1, 1)}) {
    for (const int maxTicks : {0, 2, 3, 5}) {
      SCOPED_TRACE(std::to_string(to) + " max " + std::to_string(maxTicks));
      // Counts under two are held to two, so asking for 0 may still give two ticks.
      ExpectWellFormed(TimeAxisFor(from, to, maxTicks), from, to, std::max(maxTicks, 2));
    }
  }
}

TEST_F(TimeAxisTest, InstantsOutsideFourDigitYearsAreHeldAtTheEdges) {
  // The full 64-bit range of milliseconds reaches far beyond the year 9999, yet the labels must
  // remain plain four-digit years.
  const TimeAxis all = TimeAxisFor(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
  ASSERT_FALSE(all.ticks.empty());
  for (const TimeTick& tick : all.ticks)
    EXPECT_TRUE(std::regex_match(tick.label, std::regex(R"(\d{4})"))) << tick.label;
  // Reversed ends have to give a proper axis over the same days.
  const TimeAxis swapped = TimeAxisFor(LocalMs(2026, 12, 10), LocalMs(2026, 12, 1));
  ExpectWellFormed(swapped, LocalMs(2026, 12, 1), LocalMs(2026, 12, 10), kMaxAxisTicks);
}

TEST_F(TimeAxisTest, ClocksTurnedBackRepeatNoTickAndKeepOrder) {
  UseZone("EST5EDT,M3.2.0,M11.1.0");  // summer time ends 2026-11-01 02:00
  // These eight hours on the clock are nine real hours, because 01:00 to 02:00 happens twice that
  // night. Ticks stepped by local time could land twice on one instant or run backwards there.
  const std::int64_t from = LocalMs(2026, 10, 31, 22, 0);
  const std::int64_t to = LocalMs(2026, 11, 1, 6, 0);
  for (const int maxTicks : {3, 5, 8}) {
    const TimeAxis axis = TimeAxisFor(from, to, maxTicks);
    ExpectWellFormed(axis, from, to, maxTicks);
  }
  // In spring the hour from 02:00 to 03:00 does not exist, so six real hours from midnight end at
  // 07:00 local time.
  const std::int64_t spring = LocalMs(2026, 3, 8, 0, 0);
  ExpectWellFormed(TimeAxisFor(spring, spring + 6 * 3'600'000), spring, spring + 6 * 3'600'000, kMaxAxisTicks);
}

}  // namespace
}  // namespace jdsales
