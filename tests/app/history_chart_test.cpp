// The history chart drawn into an image in memory, read back pixel by pixel:
// where the lines, labels, axis titles and legend land, lines told apart by
// colour and dash, the figure told on hover, the figure axis from zero, the
// hint for an empty selection, long histories and areas too small for axes;
// and the caption the window shows for it. Needs no display.
#include "app/history_chart.h"

#include <cairomm/surface.h>
#include <pango/pangocairo.h>

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/chart_caption.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kStartMs = 1'796'054'400'000;  // 2026-12-01 00:00 UTC+8

// Rounds each channel to a byte, so that a colour given in fractions can be compared exactly with
// a pixel read back. Only pixels fully covered by a line or marker match; blended edges do not,
// which is why the tests count with thresholds.
std::uint32_t Rgb(const ChartColour& c) {
  auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
  return byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

// A canvas in memory, filled with one grey level from 0 (black) to 1 (white) before anything is
// drawn, so that whatever differs from it was drawn by the chart.
class Picture {
 public:
  Picture(int width, int height, double background = 1)
      : surface_(Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height)),
        cr_(Cairo::Context::create(surface_)) {
    cr_->set_source_rgb(background, background, background);
    cr_->paint();
  }
  const Cairo::RefPtr<Cairo::Context>& cr() const { return cr_; }
  int width() const { return surface_->get_width(); }
  int height() const { return surface_->get_height(); }

  std::uint32_t At(int x, int y) const {
    // Cairo may hold back drawing; the flush completes it before the memory is read directly.
    surface_->flush();
    const unsigned char* row = surface_->get_data() + static_cast<std::ptrdiff_t>(y) * surface_->get_stride();
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xffffff;
  }
  // Pixels in [x0, x1) x [y0, y1) for which `match` holds.
  int Count(int x0, int y0, int x1, int y1, const std::function<bool(std::uint32_t)>& match) const {
    int n = 0;
    // The range is clipped to the picture, so callers may reach past its edges, as with y0 - 30
    // near the top. A range that is empty after clipping counts 0.
    for (int y = std::max(0, y0); y < std::min(height(), y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width(), x1); ++x) n += match(At(x, y)) ? 1 : 0;
    return n;
  }
  int Count(const std::function<bool(std::uint32_t)>& match) const { return Count(0, 0, width(), height(), match); }
  void Save(const std::string& path) const { surface_->write_to_png(path); }

 private:
  // Declared before cr_ because members are built in this order and the context is made from the
  // surface.
  Cairo::RefPtr<Cairo::ImageSurface> surface_;
  Cairo::RefPtr<Cairo::Context> cr_;
};

// Near black: all three channels below 0x50. Blended edges of letters are lighter and do not
// count, so the thresholds for text stay well below its full area.
bool IsText(std::uint32_t rgb) { return (rgb >> 16 & 0xff) < 0x50 && (rgb >> 8 & 0xff) < 0x50 && (rgb & 0xff) < 0x50; }
// Text with its anti-aliased edges: a grey darker than the axes.
bool IsTextInk(std::uint32_t rgb) {
  const std::uint32_t r = rgb >> 16 & 0xff;
  return r == (rgb >> 8 & 0xff) && r == (rgb & 0xff) && r < 0x90;
}

// Ten indexes cover the whole palette, since the colours repeat from the eleventh series on.
bool IsAnySeriesColour(std::uint32_t rgb) {
  for (std::size_t i = 0; i < 10; ++i)
    if (rgb == Rgb(HistoryChartSeriesColour(i))) return true;
  return false;
}

// Times count from kStartMs: day(3, 10) is three days and ten hours later, 2026-12-04 10:00. The
// hover tests name these points by index and expect their exact dates and figures, so a change
// here has to be carried over to them.
std::vector<ChartSeries> ThreeProducts() {
  auto day = [](int d, int hour) { return kStartMs + d * kDayMs + hour * 3'600'000; };
  return {
      {"100012043978", {{day(0, 9), 12000}, {day(3, 10), 13500}, {day(7, 9), 15800}, {day(14, 20), 14900}}},
      {"100008348542", {{day(1, 8), 3200}, {day(5, 14), 4100}, {day(9, 9), 3900}, {day(13, 11), 6000}}},
      {"京东自营-7", {{day(2, 12), 9000}, {day(6, 12), 8200}, {day(10, 12), 7600}, {day(15, 12), 8800}}},
  };
}

// A 640x360 chart drawn on white, and the plot area it drew in.
struct DrawnChart {
  // The size has to agree with the 640 and 360 that Draw passes on.
  Picture picture{640, 360};
  ChartRect plot;
  // The plot's edges in whole pixels.
  int x0() const { return static_cast<int>(plot.x); }
  int y0() const { return static_cast<int>(plot.y); }
  int x1() const { return static_cast<int>(plot.x + plot.width); }
  int y1() const { return static_cast<int>(plot.y + plot.height); }
  // Pixels of the plot, `inset` pixels in from its edges, for which `match` holds.
  int CountInPlot(const std::function<bool(std::uint32_t)>& match, int inset = 0) const {
    // The edges are cut to whole pixels, so the first column and row may lie partly outside the
    // plot. An inset of 1 leaves these out, along with whatever is drawn on the edge itself.
    return picture.Count(x0() + inset, y0() + inset, x1() - inset, y1() - inset, match);
  }
};

// Draws `series` with `view`, keeping the picture as `artifact` in the
// artifact folder when one is named.
DrawnChart Draw(std::span<const ChartSeries> series, const ChartView& view = {}, const std::string& artifact = {}) {
  DrawnChart chart;
  DrawHistoryChart(chart.picture.cr(), 640, 360, series, view);
  if (!artifact.empty()) chart.picture.Save(test::ArtifactDir() + "/" + artifact);
  // Asked with the same size, series and view as the drawing, since the rectangle describes this
  // picture only if all of them agree.
  chart.plot = HistoryChartPlotArea(chart.picture.cr(), 640, 360, series, view);
  return chart;
}

// The wanted colour comes first so that std::bind_front can fix it and leave the one-argument test
// that Count takes.
bool Is(std::uint32_t colour, std::uint32_t rgb) { return rgb == colour; }

class HistoryChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In POSIX notation "CST-8" is UTC+8, not UTC-8. The expected dates and hours are written for
    // that zone, whatever the machine is set to.
    setenv("TZ", "CST-8", 1);
    tzset();
  }
};

TEST_F(HistoryChartTest, EachProductsLineLiesInsideThePlotAndItsSwatchAboveIt) {
  const auto series = ThreeProducts();
  const DrawnChart chart = Draw(series, {}, "history_chart.png");
  const Picture& picture = chart.picture;
  ASSERT_GT(chart.plot.width, 400);
  ASSERT_GT(chart.plot.height, 200);
  // The plot is widened by a few pixels because a marker centred on its edge sticks out. The right
  // and bottom bounds are exclusive, hence 5 there against 4 on the other sides.
  const int left = chart.x0() - 4;
  const int top = chart.y0() - 4;
  const int right = chart.x1() + 5;
  const int bottom = chart.y1() + 5;
  for (std::size_t i = 0; i < series.size(); ++i) {
    SCOPED_TRACE(series[i].label);
    const std::uint32_t colour = Rgb(HistoryChartSeriesColour(i));
    auto is = [colour](std::uint32_t rgb) { return rgb == colour; };
    // Four markers of about 38 pixels each, and the line between them.
    EXPECT_GT(picture.Count(left, top, right, bottom, is), 4 * 30);
    EXPECT_GT(picture.Count(0, 0, 640, top, is), 10) << "legend swatch";
    // Together with the next two counts this rules out the colour below, left and right of the
    // widened plot. The side counts start at top, since the legend above may use the full width.
    EXPECT_EQ(picture.Count(0, bottom, 640, 360, is), 0);
    EXPECT_EQ(picture.Count(0, top, left, 360, is), 0);
    EXPECT_EQ(picture.Count(right, top, 640, 360, is), 0);
  }
}

TEST_F(HistoryChartTest, FigureLabelsStandLeftOfThePlotAndDatesBelowItWithNoneInside) {
  const DrawnChart chart = Draw(ThreeProducts());
  const Picture& picture = chart.picture;
  const int x0 = chart.x0();
  const int y0 = chart.y0();
  const int x1 = chart.x1();
  const int y1 = chart.y1();
  EXPECT_GT(picture.Count(0, y0 - 8, x0 - 2, y1 + 8, IsText), 40) << "figure labels";
  EXPECT_GT(picture.Count(x0, y1 + 2, 640, 360, IsText), 60) << "date labels";
  // Without a hover there is no dark text in the plot; the hover test further down relies on this
  // zero when it takes text found there as the box's.
  EXPECT_EQ(chart.CountInPlot(IsText, 1), 0);
  // The grid's light lines cross the plot.
  EXPECT_GT(chart.CountInPlot([](std::uint32_t rgb) { return rgb == 0xe8e8e8; }, 1), 500);
  // The titles: 月销 above the figure labels, 日期 under the middle of the dates.
  EXPECT_GT(picture.Count(0, y0 - 30, x0 - 2, y0 - 10, IsTextInk), 15) << "figure axis title";
  const int middle = (x0 + x1) / 2;
  EXPECT_GT(picture.Count(middle - 40, 360 - 20, middle + 40, 360 - 6, IsTextInk), 15) << "date axis title";
}

TEST_F(HistoryChartTest, NothingToDrawShowsTheHintAndNoLine) {
  // Nothing to draw comes in two forms, no series at all and series without a single figure, and
  // both have to end in the same hint.
  const std::vector<ChartSeries> noFigures = {{"100012043978", {}}, {"100008348542", {}}};
  for (const std::span<const ChartSeries> series : {std::span<const ChartSeries>(), std::span(noFigures)}) {
    const DrawnChart chart = Draw(series, {}, series.empty() ? "history_chart_empty.png" : "");
    const Picture& picture = chart.picture;
    EXPECT_EQ(picture.Count(IsAnySeriesColour), 0);
    const int ink = picture.Count([](std::uint32_t rgb) { return rgb != 0xffffff; });
    EXPECT_GT(ink, 200);
    // The middle box holds as many inked pixels as the whole picture, so none lie outside it: no
    // axis, label or legend is left standing.
    EXPECT_EQ(picture.Count(200, 150, 440, 210, [](std::uint32_t rgb) { return rgb != 0xffffff; }), ink)
        << "the hint stands in the middle";
    EXPECT_EQ(chart.plot.width, 0);
  }
}

TEST_F(HistoryChartTest, ChineseTextHasGlyphsInTheChartsFont) {
  // The size does not matter, as nothing is drawn; the context only serves to make a layout.
  Picture picture(10, 10);
  PangoLayout* layout = pango_cairo_create_layout(picture.cr()->cobj());
  PangoFontDescription* font = pango_font_description_from_string(kHistoryChartFont);
  // The layout keeps its own copy of the description, so both objects are released separately at
  // the end.
  pango_layout_set_font_description(layout, font);
  for (const char* text :
       {kHistoryChartHint, "1.25万 2.0亿 12-15 08:00 2026-12", "京东自营-7", kFigureAxisTitle, kTimeAxisTitle}) {
    pango_layout_set_text(layout, text, -1);
    // Counts characters for which no font was found, the chart's own or a fallback. The test
    // therefore needs a font with Chinese glyphs on the machine.
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << text;
  }
  pango_font_description_free(font);
  g_object_unref(layout);
}

TEST_F(HistoryChartTest, OneFigureShowsAsAMarker) {
  // A single figure has no span in time or value, so scales taken from the data alone would divide
  // by zero. The marker has to appear all the same, and the upper limit of 60 pixels shows that no
  // line comes with it.
  const std::vector<ChartSeries> series = {{"100012043978", {{kStartMs, 5000}}}};
  const DrawnChart chart = Draw(series);
  const int inPlot = chart.CountInPlot(std::bind_front(Is, Rgb(HistoryChartSeriesColour(0))));
  EXPECT_GT(inPlot, 20);
  EXPECT_LT(inPlot, 60);
}

TEST_F(HistoryChartTest, ALongHistoryIsThinnedButKeepsItsLastFigure) {
  // A flat million figures, then a leap on the last one.
  ChartSeries series{"100012043978", std::vector<ChartPoint>(1'000'000)};
  // One figure a minute for about 694 days, thousands to each pixel column. The last alone is
  // 10,000, so a thinning that skipped it would lose the leap and leave the top right corner
  // empty. The flat 100 is a hundredth of that, which puts it in the bottom tenth.
  for (std::size_t i = 0; i < series.points.size(); ++i) series.points[i] = {kStartMs + std::int64_t(i) * 60'000, 100};
  series.points.back().figure = 10000;
  const DrawnChart chart = Draw(std::span(&series, 1));
  const auto is = std::bind_front(Is, Rgb(HistoryChartSeriesColour(0)));
  const int tenthX = static_cast<int>(chart.plot.width / 10);
  const int tenthY = static_cast<int>(chart.plot.height / 10);
  EXPECT_GT(chart.picture.Count(chart.x1() - tenthX, chart.y0(), chart.x1(), chart.y0() + tenthY, is), 0) << "the leap";
  EXPECT_GT(chart.picture.Count(chart.x0(), chart.y1() - tenthY, chart.x0() + tenthX, chart.y1(), is), 0)
      << "the flat start";
}

TEST_F(HistoryChartTest, ManyProductsKeepTheLegendToTheTopQuarter) {
  std::vector<ChartSeries> series;
  for (int i = 0; i < 40; ++i) {
    series.push_back({std::to_string(100000000000 + i * 7919), {{kStartMs, 100 * i}, {kStartMs + kDayMs, 120 * i}}});
  }
  // One label that is not valid UTF-8 and one of 300 characters; neither may stop the drawing or
  // push the plot down.
  series[3].label = "\xff\xfe not UTF-8";
  series[4].label = std::string(300, 'x');
  const DrawnChart chart = Draw(series, {}, "history_chart_many.png");
  // A quarter of the height is 90 pixels, and 16 more are allowed between the legend and the plot,
  // so the plot starts at 106 at the latest.
  EXPECT_LE(chart.plot.y, 360 * 0.25 + 16);
  EXPECT_GT(chart.plot.height, 180);
  for (std::size_t i = 0; i < 10; ++i)
    EXPECT_GT(chart.picture.Count(std::bind_front(Is, Rgb(HistoryChartSeriesColour(i)))), 0) << i;
}

TEST_F(HistoryChartTest, FortyLinesHaveFortyDistinctColourAndDashPairsTheFirstTenSolid) {
  std::set<std::pair<std::uint32_t, ChartDash>> styles;
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i < 40; ++i) {
    const ChartLineStyle style = HistoryChartSeriesStyle(i);
    styles.insert({Rgb(style.colour), style.dash});
    colours.insert(Rgb(style.colour));
    // The first ten stay solid, and after twenty lines there must be twenty pairs, so the second
    // ten differ from the first by dash alone. Ten colours with four dashes then make up the
    // forty.
    if (i < 10) {
      EXPECT_EQ(style.dash, ChartDash::kSolid) << i;
    }
    if (i == 19) {
      EXPECT_EQ(styles.size(), 20u);
    }
  }
  EXPECT_EQ(styles.size(), 40u);
  EXPECT_EQ(colours.size(), 10u);
  // The other tests tell lines from text and grid by colour alone, so no series colour may pass
  // for either.
  for (std::uint32_t colour : colours) {
    EXPECT_FALSE(IsText(colour)) << std::hex << colour;
    EXPECT_NE(colour, 0xe8e8e8u);
  }
}

TEST_F(HistoryChartTest, TheEleventhLineWearsTheFirstsColourDashedInThePlotAndTheLegend) {
  const ChartSeries line{"100012043978", {{kStartMs, 5000}, {kStartMs + 14 * kDayMs, 5000}}};
  // Ten series without figures push the real one to index 10. They draw no line, so whatever has
  // the first colour inside the plot belongs to the eleventh.
  std::vector<ChartSeries> eleventh(10, ChartSeries{"-", {}});
  eleventh.push_back(line);
  const std::uint32_t colour = Rgb(HistoryChartSeriesColour(0));
  ASSERT_EQ(Rgb(HistoryChartSeriesColour(10)), colour);
  const auto is = std::bind_front(Is, colour);
  struct Inked {
    int plot = 0;
    int legend = 0;
  };
  auto ink = [&](std::span<const ChartSeries> series, const std::string& artifact) {
    // The line is flat and runs from the first time to the last, so both charts show the same
    // stretch and their pixel counts can be compared directly.
    const DrawnChart chart = Draw(series, {}, artifact);
    // The plot without its two end markers.
    return Inked{chart.picture.Count(chart.x0() + 8, chart.y0(), chart.x1() - 8, chart.y1(), is),
                 chart.picture.Count(0, 0, 640, chart.y0() - 4, is)};
  };
  const Inked solid = ink(std::span(&line, 1), "history_chart_solid.png");
  const Inked dashed = ink(eleventh, "history_chart_dashed.png");
  ASSERT_GT(solid.plot, 300);
  // Solid and dashed are compared by proportion, not by an exact dash length. If the solid line
  // had 400 pixels, the dashed one could have 134 to 319.
  EXPECT_GT(dashed.plot, solid.plot / 3) << "drawn";
  EXPECT_LT(dashed.plot, solid.plot * 4 / 5) << "with gaps";
  // The legend holds the first series' solid swatch as well: the eleventh's
  // adds fewer pixels than a solid one.
  EXPECT_GT(dashed.legend - solid.legend, 10);
  EXPECT_LT(dashed.legend - solid.legend, solid.legend) << "the legend's swatch shows the gaps too";
}

TEST_F(HistoryChartTest, TheFigureAxisStartsAtZeroWhenAsked) {
  // One product's months around 2万: by default the axis hugs them.
  const std::vector<ChartSeries> series = {
      {"100012043978", {{kStartMs, 19000}, {kStartMs + 30 * kDayMs, 20500}, {kStartMs + 60 * kDayMs, 21000}}}};
  const ChartView zeroView{.figuresFromZero = true, .hover = std::nullopt};
  const DrawnChart chart = Draw(series, zeroView, "history_chart_from_zero.png");
  // Measured without the view, for contrast: the figures lie between 19,000 and 21,000, so an axis
  // that hugs them starts far above 0.
  const std::optional<ChartScales> hugging = HistoryChartScales(chart.picture.cr(), 640, 360, series);
  const std::optional<ChartScales> fromZero = HistoryChartScales(chart.picture.cr(), 640, 360, series, zeroView);
  ASSERT_TRUE(hugging && fromZero);
  EXPECT_GE(hugging->lowFigure, 15000);
  EXPECT_EQ(fromZero->lowFigure, 0);
  EXPECT_GE(fromZero->highFigure, 21000);
  // The line now stands in the upper part of the plot.
  const int middle = static_cast<int>(chart.plot.y + chart.plot.height / 2);
  EXPECT_EQ(chart.picture.Count(0, middle, 640, 360, std::bind_front(Is, Rgb(HistoryChartSeriesColour(0)))), 0);
}

TEST_F(HistoryChartTest, HoverFindsTheNearestFigureAndTellsItsProductDateAndFigure) {
  const auto series = ThreeProducts();
  // 25 pixels a day, one pixel per hundred.
  const ChartScales scales{{100, 50, 400, 200}, kStartMs, kStartMs + 16 * kDayMs, 0, 20000};
  // On this axis a pixel is worth 50, so 13,500 would stand 270 pixels above the bottom of a plot
  // 200 high, at y = -20. It must not be found even with the pointer exactly there.
  ChartScales lowCeiling = scales;
  lowCeiling.highFigure = 10000;
  auto x = [&](std::size_t s, std::size_t p) { return ChartXOf(scales, series[s].points[p].timeMs); };
  auto y = [&](std::size_t s, std::size_t p) { return ChartYOf(scales, series[s].points[p].figure); };
  // The case of two in reach has the pointer at (251, 188). Series 2 has a figure at (262.5, 168),
  // about 23.1 pixels away, and series 1 one at about (239.6, 209), some 23.9 away. Both lie
  // within 40, so the choice rests on the distance and not on the order of the series.
  struct Case {
    const char* what;
    // A reference, so a case names one of the two local scales, which outlive the table.
    const ChartScales& scales;
    double x, y, reach;
    std::optional<ChartHover> hover;
    const char* text;
  } cases[] = {
      {"on a figure", scales, x(0, 1), y(0, 1), kChartHoverReach, ChartHover{0, 1},
       "100012043978\n2026-12-04 10:00  月销 13,500"},
      {"beside one", scales, x(1, 3) - 10, y(1, 3) + 12, kChartHoverReach, ChartHover{1, 3},
       "100008348542\n2026-12-14 11:00  月销 6,000"},
      {"a label in Chinese", scales, x(2, 0) + 3, y(2, 0), kChartHoverReach, ChartHover{2, 0},
       "京东自营-7\n2026-12-03 12:00  月销 9,000"},
      {"the nearer of two in reach", scales, 251, 188, 40, ChartHover{2, 1},
       "京东自营-7\n2026-12-07 12:00  月销 8,200"},
      {"nothing within reach", scales, 300, 60, kChartHoverReach, std::nullopt, ""},
      {"outside the plot", scales, 20, 20, kChartHoverReach, std::nullopt, ""},
      {"a figure above the axis", lowCeiling, ChartXOf(lowCeiling, series[0].points[1].timeMs),
       ChartYOf(lowCeiling, series[0].points[1].figure), kChartHoverReach, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ChartHover> hover = NearestChartPoint(series, c.scales, c.x, c.y, c.reach);
    EXPECT_EQ(hover, c.hover);
    // The text is compared only when a figure was both found and expected; otherwise the check
    // above has already reported the difference and there is no index to follow.
    if (hover && c.hover) {
      EXPECT_EQ(ChartHoverText(series[hover->series], series[hover->series].points[hover->point]), c.text);
    }
  }
  // A million figures answer as quickly as a few: only those near in time are looked at.
  ChartSeries many{"100012043978", std::vector<ChartPoint>(1'000'000)};
  for (std::size_t i = 0; i < many.points.size(); ++i) many.points[i] = {kStartMs + std::int64_t(i) * 1000, 10000};
  // A billion milliseconds over 1000 pixels puts 1000 figures on each pixel. At x = 500 the time
  // is 500,000,000 ms after the start, which is exactly figure 500,000, and 10,000 out of 20,000
  // stands at y = 50. Its neighbours are a thousandth of a pixel off, so only an exact search
  // gives this index.
  const ChartScales wide{{0, 0, 1000, 100}, kStartMs, kStartMs + 1'000'000'000, 0, 20000};
  const std::optional<ChartHover> hit = NearestChartPoint(std::span(&many, 1), wide, 500, 50);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->point, 500'000u);
}

TEST_F(HistoryChartTest, TheHoveredFigureIsToldInABoxInsideThePlotWhereverItStands) {
  const auto series = ThreeProducts();
  // Three places that ask for the box on different sides: a figure in the left part of the plot,
  // one near its right edge, and a low one near its left edge.
  for (const ChartHover hover : {ChartHover{0, 1}, ChartHover{0, 3}, ChartHover{1, 0}}) {
    SCOPED_TRACE(std::to_string(hover.series) + "/" + std::to_string(hover.point));
    const DrawnChart chart =
        Draw(series, ChartView{.hover = hover}, hover == ChartHover{0, 1} ? "history_chart_hover.png" : "");
    // Text inside the plot is the hover's alone.
    EXPECT_GT(chart.CountInPlot(IsText, 1), 80);
  }
  // An index the series do not have draws no box.
  EXPECT_EQ(Draw(series, ChartView{.hover = ChartHover{7, 0}}).CountInPlot(IsText, 1), 0);
}

TEST(ChartCaption, SaysWhichProductsHowManyFiguresAndWhatIsLeftOut) {
  const ChartSeries a{"100012043978", {{1, 5}, {2, 6}}};
  const ChartSeries b{"京东自营-7", {{1, 5}}};
  const ChartSeries c{"100008348542", {{1, 5}, {2, 6}, {3, 7}}};
  const ChartSeries none{"99", {}};
  // 21 characters, each several bytes long in UTF-8. The caption keeps 19 and an ellipsis, so the
  // limit is counted in characters and no character is cut in half.
  const ChartSeries longName{std::string("很长的名字") + "一二三四五六七八九十一二三四五六", {{1, 1}}};
  struct Case {
    std::vector<ChartSeries> charted;
    // May be larger than the number charted: 30 selected with 2 charted gives the wording about
    // the first 2 of 30. Otherwise the two are equal.
    std::size_t selected;
    const char* caption;
  } cases[] = {
      {{}, 0, ""},
      {{a}, 1, "图表：100012043978，2个数据点"},
      {{none}, 1, "图表：99，没有月销数据"},
      {{a, b, c}, 3, "图表：3个商品（100012043978、京东自营-7、100008348542），共6个数据点"},
      {{a, b, c, none}, 4, "图表：4个商品（100012043978、京东自营-7、100008348542等），共6个数据点；1个没有月销数据"},
      {{a, b}, 30, "图表：已选30个商品中的前2个（100012043978、京东自营-7），共3个数据点"},
      {{longName}, 1, "图表：很长的名字一二三四五六七八九十一二三四…，1个数据点"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChartCaption(c.charted, c.selected), c.caption);
}

TEST_F(HistoryChartTest, FiguresAndTimesAtTheEndsOfTheirRangeStillDraw) {
  // The distance from kMin to kMax does not fit in a signed 64-bit integer, so spans and positions
  // worked out in that type would overflow. Such times also lie far beyond what a calendar date
  // can show.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::vector<ChartSeries> series = {
      {"100012043978", {{kMin, kMin}, {0, 0}, {kStartMs, 5000}, {kMax, kMax}}},
      {"100008348542", {{kStartMs, kMax}}},
  };
  const DrawnChart chart = Draw(series);
  EXPECT_GT(chart.plot.width, 0);
  for (std::size_t i = 0; i < series.size(); ++i)
    EXPECT_GT(chart.picture.Count(std::bind_front(Is, Rgb(HistoryChartSeriesColour(i)))), 0) << i;
}

TEST_F(HistoryChartTest, NothingIsDrawnOutsideTheAreaHoweverSmall) {
  const auto series = ThreeProducts();
  // Sizes down to nothing, and some that are long in one direction but too short in the other for
  // axes and labels.
  struct Case {
    int width, height;
  } cases[] = {{0, 0}, {1, 1}, {40, 30}, {120, 80}, {200, 120}, {640, 40}, {60, 360}, {640, 360}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Black, so that the chart's white background shows up as drawn too. The largest case ends at
    // 670 by 380 after the shift, which leaves a black margin on all sides where a stray pixel
    // would be seen.
    Picture picture(700, 400, 0);
    // The chart has to draw relative to the caller's origin, so a position taken from the surface
    // itself would land outside the area.
    picture.cr()->translate(30, 20);
    DrawHistoryChart(picture.cr(), c.width, c.height, series);
    const int drawn = picture.Count(30, 20, 30 + c.width, 20 + c.height, [](std::uint32_t rgb) { return rgb != 0; });
    // The whole picture has no more drawn pixels than the area, so none lie outside. The next
    // check wants each pixel of the area to be other than black, which also forbids pure black for
    // the chart's own text.
    EXPECT_EQ(picture.Count([](std::uint32_t rgb) { return rgb != 0; }), drawn);
    EXPECT_EQ(drawn, c.width * c.height) << "a white background throughout";
  }
}

}  // namespace
}  // namespace jdsales
