/*
 * Lays out and paints a line chart of several series with cairo and Pango, and offers it as a GTK
 * drawing area. Compose measures the texts and places the legend, both axes and the plot in a
 * Composition; Draw paints that from back to front and returns the scales it used. The widget
 * keeps the scales of its latest paint, and pointer moves go through them to find the nearest
 * figure. New series, another zero setting or another hover queue a paint, which composes
 * everything afresh.
 */
#include "app/history_chart.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>

#include "app/chart_scale.h"

namespace jdsales {
namespace {

// Ten hues far apart that stay readable on white; none is grey like the
// text, the axes and the grid.
constexpr std::array<ChartColour, 10> kPalette = {{
    {0x1f / 255.0, 0x77 / 255.0, 0xb4 / 255.0},  // blue
    {0xd6 / 255.0, 0x27 / 255.0, 0x28 / 255.0},  // red
    {0x2c / 255.0, 0xa0 / 255.0, 0x2c / 255.0},  // green
    {0xff / 255.0, 0x7f / 255.0, 0x0e / 255.0},  // orange
    {0x94 / 255.0, 0x67 / 255.0, 0xbd / 255.0},  // purple
    {0x8c / 255.0, 0x56 / 255.0, 0x4b / 255.0},  // brown
    {0xe3 / 255.0, 0x77 / 255.0, 0xc2 / 255.0},  // pink
    {0x17 / 255.0, 0xbe / 255.0, 0xcf / 255.0},  // cyan
    {0x00 / 255.0, 0x79 / 255.0, 0x6b / 255.0},  // teal
    {0xbc / 255.0, 0xbd / 255.0, 0x22 / 255.0},  // olive
}};
// After the ten colours the lines repeat them with these patterns, in order.
constexpr std::array kDashes = {ChartDash::kSolid, ChartDash::kDashed, ChartDash::kDotted, ChartDash::kDashDot};

constexpr double kPad = 8;
constexpr double kTickGap = 6;
constexpr double kLabelSpacing = 10;
// Long enough to show a line's dash pattern on both sides of its marker.
constexpr double kSwatchWidth = 30;
// A longer legend label ends in an ellipsis.
constexpr double kLegendLabelWidth = 160;
constexpr double kMarkerRadius = 3.5;
// Markers closer than this run into one another; the line alone shows the trend.
constexpr double kMarkerSpacing = 6;
// With less room than this for the plot, Compose gives up and Draw leaves the area white.
constexpr int kMinPlotWidth = 60;
constexpr int kMinPlotHeight = 40;
constexpr double kHoverRingRadius = 5.5;
constexpr double kHoverPad = 5;

// Pango expects valid UTF-8. Given an explicit length, g_utf8_validate also refuses NUL bytes;
// g_utf8_make_valid puts replacement characters for what is wrong and returns a new string that
// must be freed.
std::string ValidUtf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// Pango's C interface: the chart draws into any cairo context, also where
// no gtkmm wrapper has been set up (images drawn outside a window).
using Layout = std::shared_ptr<PangoLayout>;

class TextMaker {
 public:
  explicit TextMaker(const Cairo::RefPtr<Cairo::Context>& cr)
      : cr_(cr), font_(pango_font_description_from_string(kHistoryChartFont), pango_font_description_free) {}

  Layout Make(const std::string& text, double maxWidth = 0) const {
    // The shared pointer owns the layout's one reference, so copies kept in labels and legend
    // entries use the same PangoLayout and the last one releases it.
    Layout layout(pango_cairo_create_layout(cr_->cobj()), g_object_unref);
    pango_layout_set_font_description(layout.get(), font_.get());
    const std::string valid = ValidUtf8(text);
    pango_layout_set_text(layout.get(), valid.data(), static_cast<int>(valid.size()));
    // Pango counts in 1/PANGO_SCALE units, so 160 becomes 163840. Ellipsizing works only with a
    // width set; a maxWidth of 0 leaves the text at its natural width.
    if (maxWidth > 0) {
      pango_layout_set_width(layout.get(), static_cast<int>(maxWidth * PANGO_SCALE));
      pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    }
    return layout;
  }

  static std::pair<double, double> Size(const Layout& layout) {
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout.get(), &w, &h);
    return {w, h};
  }

 private:
  Cairo::RefPtr<Cairo::Context> cr_;
  std::unique_ptr<PangoFontDescription, void (*)(PangoFontDescription*)> font_;
};

// The position is the layout's top left corner, which is where pango_cairo_show_layout starts from
// the current point.
struct PlacedText {
  Layout layout;
  double x = 0;
  double y = 0;
};

struct LegendEntry {
  // Index in the caller's list; it picks the same colour and dashes as the line in the plot.
  std::size_t series = 0;
  PlacedText text;
  double swatchX = 0;
  double swatchY = 0;  // the swatch's centre line
};

// The plot, the axes and the scales count only when both flags are false, because Compose returns
// early as soon as it sets one of them.
struct Composition {
  bool hint = false;
  bool tooSmall = false;
  ChartRect plot;
  FigureAxis figures;
  TimeAxis times;
  ChartScales scales;
  std::vector<PlacedText> labels;  // the ticks' and the axes' titles
  std::vector<LegendEntry> legend;
  std::optional<PlacedText> more;  // "+N" when the legend has no room for every series
};

// False for an empty list and for series that all lack points. Compose relies on it: its search
// for the extremes needs at least one point.
bool HasPoints(std::span<const ChartSeries> series) {
  return std::any_of(series.begin(), series.end(), [](const ChartSeries& s) { return !s.points.empty(); });
}

// Legend rows flow left to right across the top. When the rows a quarter of
// the height allows are full, "+N" stands for the series left out.
double ComposeLegend(const TextMaker& text, int width, int height, std::span<const ChartSeries> series,
                     double lineHeight, Composition& out) {
  const double rowHeight = lineHeight + 4;
  // With rows of 20, a height of 220 gives 2.75 and so 2 rows, and a height of 400 gives 5, held
  // at 3. Even a very low area gets one row.
  const int maxRows = std::clamp(static_cast<int>(height * 0.25 / rowHeight), 1, 3);
  const double right = width - kPad;
  // Leaves room for the swatch beside the label: a width of 150 gives 142 - 8 - 30 - 4 = 100. The
  // floor of 1 matters because Make takes 0 as no limit.
  const double labelWidth = std::max(1.0, std::min(kLegendLabelWidth, right - kPad - kSwatchWidth - 4));
  auto rowTop = [&](int row) { return kPad + row * rowHeight + 2; };
  double x = kPad;
  int row = 0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    auto layout = text.Make(series[i].label, labelWidth);
    const double entryWidth = kSwatchWidth + 4 + TextMaker::Size(layout).first;
    double entryX = x;
    int entryRow = row;
    // An entry already at the left margin does not wrap, since a new row would give it no more
    // room.
    if (entryX + entryWidth > right && entryX > kPad) {
      ++entryRow;
      entryX = kPad;
    }
    // An entry on the last row leaves room for the "+N" of those after it.
    const std::size_t after = series.size() - i - 1;
    bool fits = entryRow < maxRows;
    if (fits && entryRow == maxRows - 1 && after > 0)
      fits =
          entryX + entryWidth + kLabelSpacing + TextMaker::Size(text.Make("+" + std::to_string(after))).first <= right;
    if (!fits) {
      // Counts this entry too: with 10 series and i = 6, six are placed and the text is "+4".
      auto more = text.Make("+" + std::to_string(series.size() - i));
      const bool onNewRow = entryRow < maxRows;
      // If the entry would still have had a permitted row, the "+N" takes its place there.
      // Otherwise it follows the last placed entry on the current row, where that entry's own
      // check left room for it. The limit on x below keeps it from crossing the right margin.
      const double moreX = onNewRow ? entryX : x;
      const int moreRow = onNewRow ? entryRow : row;
      out.more =
          PlacedText{more, std::min(moreX, std::max(kPad, right - TextMaker::Size(more).first)), rowTop(moreRow)};
      return kPad + (moreRow + 1) * rowHeight;
    }
    out.legend.push_back(
        {i, {layout, entryX + kSwatchWidth + 4, rowTop(entryRow)}, entryX, rowTop(entryRow) + lineHeight / 2});
    x = entryX + entryWidth + kLabelSpacing;
    row = entryRow;
  }
  // The bottom of the last row in use, from which Compose starts the plot's part.
  return kPad + (row + 1) * rowHeight;
}

// The scales are set as soon as the plot and both axes are known.
void SetScales(Composition& c) { c.scales = {c.plot, c.times.lowMs, c.times.highMs, c.figures.low, c.figures.high}; }

double XOf(const Composition& c, std::int64_t timeMs) { return ChartXOf(c.scales, timeMs); }

double YOf(const Composition& c, std::int64_t figure) { return ChartYOf(c.scales, figure); }

// Date labels centred under their ticks, each kept inside the area; false
// when neighbours would touch, so that the caller asks for fewer ticks.
bool PlaceTimeLabels(const TextMaker& text, int width, double top, Composition& c, bool dropOverlaps) {
  // Collected apart and added only on success, so that a failed try leaves the composition's
  // labels as they were.
  std::vector<PlacedText> placed;
  double lastRight = -std::numeric_limits<double>::infinity();
  for (const TimeTick& tick : c.times.ticks) {
    auto layout = text.Make(tick.label);
    const double w = TextMaker::Size(layout).first;
    // A label 40 wide under a tick at x = 10 would start at -10 and is moved to 4, half the
    // padding.
    const double x = std::clamp(XOf(c, tick.timeMs) - w / 2, kPad / 2, width - kPad / 2 - w);
    // Compared with the last label kept, not the last tick, so that after a dropped label the next
    // one is measured against what is really on show.
    if (x < lastRight + kLabelSpacing) {
      if (!dropOverlaps) return false;
      continue;
    }
    placed.push_back({layout, x, top});
    lastRight = x + w;
  }
  c.labels.insert(c.labels.end(), placed.begin(), placed.end());
  return true;
}

// The order follows what each part needs: the legend's height fixes the plot's top, the widest
// figure label fixes its left edge, and only then is the width known in which the date labels must
// fit.
Composition Compose(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height, std::span<const ChartSeries> series,
                    const ChartView& view) {
  Composition c;
  if (!HasPoints(series)) {
    c.hint = true;
    return c;
  }
  const TextMaker text(cr);
  // Measured on a digit and a Chinese character together, so that the height suits both kinds of
  // text in the labels.
  const double lineHeight = TextMaker::Size(text.Make("0万")).second;

  const double legendBottom = ComposeLegend(text, width, height, series, lineHeight, c);
  // A row for the figure axis' title above its top label, and one for the
  // date axis' title below the dates.
  const double figureTitleTop = legendBottom + 2;
  // The last half line is for the top tick's label, which is centred on the plot's upper edge.
  const double plotTop = figureTitleTop + lineHeight + 2 + lineHeight / 2;
  // Two lines of text go below the plot, the dates and the title: a height of 400 with lines of 16
  // gives 400 - 8 - 32 - 2 - 3 = 355.
  const double plotBottom = height - kPad - 2 * lineHeight - 2 - kTickGap / 2;
  if (plotBottom - plotTop < kMinPlotHeight) {
    c.tooSmall = true;
    return c;
  }

  // The bounds start at the opposite extremes, so the first point replaces them all.
  std::int64_t least = std::numeric_limits<std::int64_t>::max();
  std::int64_t most = std::numeric_limits<std::int64_t>::min();
  std::int64_t earliest = least;
  std::int64_t latest = most;
  for (const ChartSeries& s : series) {
    for (const ChartPoint& p : s.points) {
      least = std::min(least, p.figure);
      most = std::max(most, p.figure);
      earliest = std::min(earliest, p.timeMs);
      latest = std::max(latest, p.timeMs);
    }
  }

  // Allows 1.8 line heights for each tick: 220 pixels with lines of 16 give 220 / 28.8, so 7
  // ticks. The lower limit of 3 is the least FigureAxisFor works with.
  const int figureTicks = std::clamp(static_cast<int>((plotBottom - plotTop) / (lineHeight * 1.8)), 3, kMaxAxisTicks);
  c.figures = FigureAxisFor(least, most, figureTicks, view.figuresFromZero);
  double labelWidth = 0;
  std::vector<Layout> figureLabels;
  for (const FigureTick& tick : c.figures.ticks) {
    figureLabels.push_back(text.Make(tick.label));
    labelWidth = std::max(labelWidth, TextMaker::Size(figureLabels.back()).first);
  }
  const double plotLeft = kPad + labelWidth + kTickGap;
  const double plotRight = width - kPad;
  if (plotRight - plotLeft < kMinPlotWidth) {
    c.tooSmall = true;
    return c;
  }
  c.plot = {plotLeft, plotTop, plotRight - plotLeft, plotBottom - plotTop};
  // The time span is still the default here. Only YOf may be used until the loop below has set the
  // real one.
  SetScales(c);

  for (std::size_t i = 0; i < figureLabels.size(); ++i) {
    const auto [w, h] = TextMaker::Size(figureLabels[i]);
    // Centred on its grid line, then kept inside the area. The x beside it aligns the labels to
    // the right, against the plot.
    const double y = std::clamp(YOf(c, c.figures.ticks[i].value) - h / 2, 0.0, height - h);
    c.labels.push_back({figureLabels[i], plotLeft - kTickGap - w, y});
  }

  const std::size_t figureLabelCount = c.labels.size();
  const double timeTop = plotBottom + kTickGap / 2;
  // Tries fewer and fewer ticks until no labels crowd each other. At 2 the crowding labels are
  // dropped instead, so that last try succeeds and the loop cannot end without placed dates for
  // the axis it leaves behind.
  for (int ticks = kMaxAxisTicks; ticks >= 2; --ticks) {
    c.times = TimeAxisFor(earliest, latest, ticks);
    SetScales(c);
    c.labels.resize(figureLabelCount);
    if (PlaceTimeLabels(text, width, timeTop, c, ticks == 2)) break;
  }

  c.labels.push_back({text.Make(kFigureAxisTitle), kPad, figureTitleTop});
  auto timeTitle = text.Make(kTimeAxisTitle);
  // Centred under the plot rather than the whole area, but never left of the margin.
  const double timeTitleX = std::max(kPad, c.plot.x + (c.plot.width - TextMaker::Size(timeTitle).first) / 2);
  c.labels.push_back({timeTitle, timeTitleX, timeTop + lineHeight + 2});
  return c;
}

void SetColour(const Cairo::RefPtr<Cairo::Context>& cr, const ChartColour& colour) {
  cr->set_source_rgb(colour.red, colour.green, colour.blue);
}

void DrawText(const Cairo::RefPtr<Cairo::Context>& cr, const PlacedText& text) {
  cr->move_to(text.x, text.y);
  pango_cairo_show_layout(cr->cobj(), text.layout.get());
}

void DrawHint(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  const TextMaker text(cr);
  // The floor of 1 keeps a limit in a very narrow area, where 0 would let the hint run at full
  // width.
  auto layout = text.Make(kHistoryChartHint, std::max(1.0, width - 2 * kPad));
  const auto [w, h] = TextMaker::Size(layout);
  cr->set_source_rgb(0.45, 0.45, 0.45);
  DrawText(cr, {layout, (width - w) / 2, (height - h) / 2});
}

void DrawGridAndAxes(const Cairo::RefPtr<Cairo::Context>& cr, const Composition& c) {
  const ChartRect& p = c.plot;
  cr->set_line_width(1);
  cr->set_source_rgb(0.91, 0.91, 0.91);
  // Half-pixel offsets keep one-pixel lines sharp.
  for (const FigureTick& tick : c.figures.ticks) {
    const double y = std::round(YOf(c, tick.value)) + 0.5;
    cr->move_to(p.x, y);
    cr->line_to(p.x + p.width, y);
  }
  for (const TimeTick& tick : c.times.ticks) {
    const double x = std::round(XOf(c, tick.timeMs)) + 0.5;
    cr->move_to(x, p.y);
    cr->line_to(x, p.y + p.height);
  }
  // One stroke paints the whole grid, so crossings are not painted twice.
  cr->stroke();

  // The axes come after the grid and cover its lines along the left and bottom edges.
  cr->set_source_rgb(0.6, 0.6, 0.6);
  const double left = std::round(p.x) + 0.5;
  const double bottom = std::round(p.y + p.height) + 0.5;
  cr->move_to(left, p.y);
  cr->line_to(left, bottom);
  cr->line_to(p.x + p.width, bottom);
  for (const TimeTick& tick : c.times.ticks) {
    const double x = std::round(XOf(c, tick.timeMs)) + 0.5;
    cr->move_to(x, bottom);
    cr->line_to(x, bottom + 3);
  }
  cr->stroke();
}

// Fills with the colour in force, so the caller sets the line style first.
void DrawMarker(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y) {
  cr->arc(x, y, kMarkerRadius, 0, 2 * std::numbers::pi);
  cr->fill();
}

// Lengths in pixels for a line two pixels wide; dots are round caps on
// near-empty dashes.
void SetLineStyle(const Cairo::RefPtr<Cairo::Context>& cr, const ChartLineStyle& style) {
  // Colour, width, cap and dashes stay on the context afterwards; the callers clear the dashes
  // once their line is stroked.
  SetColour(cr, style.colour);
  cr->set_line_width(2);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  switch (style.dash) {
    case ChartDash::kSolid:
      cr->unset_dash();
      cr->set_line_cap(Cairo::LINE_CAP_BUTT);
      break;
    case ChartDash::kDashed:
      cr->set_dash(std::vector<double>{8, 4}, 0);
      cr->set_line_cap(Cairo::LINE_CAP_BUTT);
      break;
    case ChartDash::kDotted:
      // Round caps add half the line width at both ends, so each dash shows as a dot about 2
      // across with a gap of about 2.5.
      cr->set_dash(std::vector<double>{0.01, 4.5}, 0);
      cr->set_line_cap(Cairo::LINE_CAP_ROUND);
      break;
    case ChartDash::kDashDot:
      // The caps lengthen the dash to about 10 and shrink the gaps from 3.5 to about 1.5.
      cr->set_dash(std::vector<double>{8, 3.5, 0.01, 3.5}, 0);
      cr->set_line_cap(Cairo::LINE_CAP_ROUND);
      break;
  }
}

void DrawSeries(const Cairo::RefPtr<Cairo::Context>& cr, const Composition& c, const ChartSeries& s,
                const ChartLineStyle& style) {
  const std::size_t n = s.points.size();
  if (n == 0) return;
  const std::size_t drawn = std::min(n, kMaxDrawnPoints);
  // Evenly spread indices, always the first and the last figure.
  auto pointAt = [&](std::size_t k) -> const ChartPoint& {
    // With 11 points and 6 drawn, k * 10 / 5 picks 0, 2, 4, 6, 8 and 10. The test for a single
    // drawn point avoids a division by zero.
    return drawn == n ? s.points[k] : s.points[drawn == 1 ? 0 : k * (n - 1) / (drawn - 1)];
  };
  SetLineStyle(cr, style);
  if (drawn > 1) {
    for (std::size_t k = 0; k < drawn; ++k) {
      const ChartPoint& p = pointAt(k);
      if (k == 0) {
        cr->move_to(XOf(c, p.timeMs), YOf(c, p.figure));
      } else {
        cr->line_to(XOf(c, p.timeMs), YOf(c, p.figure));
      }
    }
    cr->stroke();
  }
  cr->unset_dash();
  // A plot 600 wide shows markers for up to 100 points. A single point gets its marker at any
  // width, as it has no line to show it.
  if (drawn == 1 || static_cast<double>(drawn) * kMarkerSpacing <= c.plot.width) {
    for (std::size_t k = 0; k < drawn; ++k) DrawMarker(cr, XOf(c, pointAt(k).timeMs), YOf(c, pointAt(k).figure));
  }
}

void DrawLegend(const Cairo::RefPtr<Cairo::Context>& cr, const Composition& c) {
  for (const LegendEntry& entry : c.legend) {
    // On a whole pixel, so that the two-pixel line and its gaps stay crisp.
    const double y = std::round(entry.swatchY);
    // The style comes from the entry's series index, not from its place in the legend.
    SetLineStyle(cr, HistoryChartSeriesStyle(entry.series));
    cr->move_to(entry.swatchX, y);
    cr->line_to(entry.swatchX + kSwatchWidth, y);
    cr->stroke();
    cr->unset_dash();
    DrawMarker(cr, entry.swatchX + kSwatchWidth / 2, y);
    cr->set_source_rgb(0.2, 0.2, 0.2);
    DrawText(cr, entry.text);
  }
  if (c.more) {
    cr->set_source_rgb(0.2, 0.2, 0.2);
    DrawText(cr, *c.more);
  }
}

// A ring around the figure and its words in a box beside it, kept inside
// the area: right of and above the figure where there is room.
void DrawHover(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height, const Composition& c,
               std::span<const ChartSeries> series, const ChartHover& hover) {
  // The indices refer to the full data, so the ring can mark a figure that DrawSeries skipped when
  // thinning a long series. An index outside the data draws nothing.
  if (hover.series >= series.size() || hover.point >= series[hover.series].points.size()) return;
  const ChartSeries& s = series[hover.series];
  const ChartPoint& point = s.points[hover.point];
  const double x = XOf(c, point.timeMs);
  const double y = YOf(c, point.figure);

  cr->arc(x, y, kHoverRingRadius, 0, 2 * std::numbers::pi);
  cr->set_source_rgb(1, 1, 1);
  // Keeps the circle's path for the coloured stroke; the white inside hides the line and marker
  // beneath.
  cr->fill_preserve();
  SetColour(cr, HistoryChartSeriesColour(hover.series));
  cr->set_line_width(2.5);
  cr->stroke();

  const TextMaker text(cr);
  auto layout = text.Make(ChartHoverText(s, point), std::max(1.0, width - 2 * kPad - 2 * kHoverPad));
  const auto [w, h] = TextMaker::Size(layout);
  const double boxWidth = w + 2 * kHoverPad;
  const double boxHeight = h + 2 * kHoverPad;
  double boxX = x + 10;
  // In an area 400 wide, a box of 80 for a figure at x = 350 would end at 440, so it goes to the
  // left and starts at 260.
  if (boxX + boxWidth > width - 1) boxX = x - 10 - boxWidth;
  // The inner maximum keeps the upper bound from falling below 1 when the box is wider than the
  // area, as std::clamp needs its bounds in order.
  boxX = std::clamp(boxX, 1.0, std::max(1.0, width - 1 - boxWidth));
  double boxY = y - 10 - boxHeight;
  // Without room above, the box goes below the figure.
  if (boxY < 1) boxY = y + 10;
  boxY = std::clamp(boxY, 1.0, std::max(1.0, height - 1 - boxHeight));

  cr->rectangle(std::round(boxX) + 0.5, std::round(boxY) + 0.5, std::round(boxWidth), std::round(boxHeight));
  cr->set_source_rgb(1, 1, 0.94);
  cr->fill_preserve();
  SetColour(cr, HistoryChartSeriesColour(hover.series));
  cr->set_line_width(1);
  cr->stroke();
  cr->set_source_rgb(0.1, 0.1, 0.1);
  DrawText(cr, {layout, std::round(boxX) + 0.5 + kHoverPad, std::round(boxY) + 0.5 + kHoverPad});
}

}  // namespace

ChartLineStyle HistoryChartSeriesStyle(std::size_t index) {
  // Index 12 gives colour 2, green, with pattern 1, dashed. The 40 combinations start over at
  // index 40.
  return {kPalette[index % kPalette.size()], kDashes[index / kPalette.size() % kDashes.size()]};
}

ChartColour HistoryChartSeriesColour(std::size_t index) { return HistoryChartSeriesStyle(index).colour; }

// Runs the same Compose as the painting without drawing, so equal arguments give the positions
// that a paint would use. Empty when the area has no size, no series has points or the plot would
// be too small.
std::optional<ChartScales> HistoryChartScales(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height,
                                              std::span<const ChartSeries> series, const ChartView& view) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const Composition c = Compose(cr, width, height, series, view);
  if (c.hint || c.tooSmall) return std::nullopt;
  return c.scales;
}

ChartRect HistoryChartPlotArea(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height,
                               std::span<const ChartSeries> series, const ChartView& view) {
  const std::optional<ChartScales> scales = HistoryChartScales(cr, width, height, series, view);
  // A rectangle of zeros stands for no plot.
  return scales ? scales->plot : ChartRect{};
}

namespace {

std::optional<ChartScales> Draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height,
                                std::span<const ChartSeries> series, const ChartView& view) {
  if (width <= 0 || height <= 0) return std::nullopt;
  // Paired with the restore at the end, so the caller's context gets its clip, colour and line
  // settings back.
  cr->save();
  cr->rectangle(0, 0, width, height);
  cr->clip();
  cr->set_source_rgb(1, 1, 1);
  // Painted before composing, so that an area too small for a plot still comes out white.
  cr->paint();

  const Composition c = Compose(cr, width, height, series, view);
  if (c.hint) {
    DrawHint(cr, width, height);
  } else if (!c.tooSmall) {
    DrawGridAndAxes(cr, c);
    cr->set_source_rgb(0.2, 0.2, 0.2);
    for (const PlacedText& label : c.labels) DrawText(cr, label);
    DrawLegend(cr, c);
    cr->save();
    // Wider than the plot by a marker's radius, so that markers on its edges are not cut in half.
    cr->rectangle(c.plot.x - kMarkerRadius, c.plot.y - kMarkerRadius, c.plot.width + 2 * kMarkerRadius,
                  c.plot.height + 2 * kMarkerRadius);
    cr->clip();
    // Later series are painted over earlier ones.
    for (std::size_t i = 0; i < series.size(); ++i) DrawSeries(cr, c, series[i], HistoryChartSeriesStyle(i));
    cr->restore();
    // Drawn after the inner clip is lifted, because the box may reach beyond the plot.
    if (view.hover) DrawHover(cr, width, height, c, series, *view.hover);
  }
  cr->restore();
  if (c.hint || c.tooSmall) return std::nullopt;
  return c.scales;
}

}  // namespace

void DrawHistoryChart(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height,
                      std::span<const ChartSeries> series, const ChartView& view) {
  Draw(cr, width, height, series, view);
}

HistoryChartArea::HistoryChartArea() {
  set_size_request(360, 220);
  set_hexpand(true);
  set_vexpand(true);
  // A drawing area does not get these events unless it asks for them, and the hover depends on
  // both.
  add_events(Gdk::POINTER_MOTION_MASK | Gdk::LEAVE_NOTIFY_MASK);
}

void HistoryChartArea::SetSeries(std::vector<ChartSeries> series) {
  // The list is read again after every save; an empty chart that stays
  // empty need not be drawn again.
  if (series.empty() && series_.empty()) return;
  series_ = std::move(series);
  // The figure told may be gone; the pointer's next move tells the new one.
  view_.hover.reset();
  // Until this paint runs, scales_ still describes the previous one.
  queue_draw();
}

const std::vector<ChartSeries>& HistoryChartArea::series() const { return series_; }

void HistoryChartArea::SetFiguresFromZero(bool fromZero) {
  if (view_.figuresFromZero == fromZero) return;
  view_.figuresFromZero = fromZero;
  // The figures move when the axis changes, so the one under the pointer may be another.
  view_.hover.reset();
  queue_draw();
}

void HistoryChartArea::PointAt(double x, double y) {
  // There are no scales before the first paint or when the last one had no plot; the hover is then
  // cleared.
  SetHover(scales_ ? NearestChartPoint(series_, *scales_, x, y) : std::nullopt);
}

std::string HistoryChartArea::hoverText() const {
  if (!view_.hover) return {};
  // Both indices are used unchecked. This holds because SetSeries clears the hover whenever it
  // replaces the list.
  return ChartHoverText(series_[view_.hover->series], series_[view_.hover->series].points[view_.hover->point]);
}

void HistoryChartArea::SetHover(std::optional<ChartHover> hover) {
  // Pointer moves that stay with the same figure cost no repaint.
  if (hover == view_.hover) return;
  view_.hover = hover;
  queue_draw();
}

bool HistoryChartArea::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Keeps the scales of what is now on screen for PointAt; they are empty when only the hint or a
  // blank area was drawn.
  scales_ = Draw(cr, get_allocated_width(), get_allocated_height(), series_, view_);
  return true;
}

bool HistoryChartArea::on_motion_notify_event(GdkEventMotion* event) {
  PointAt(event->x, event->y);
  // Returning false lets the event go on to other handlers.
  return false;
}

bool HistoryChartArea::on_leave_notify_event(GdkEventCrossing*) {
  SetHover(std::nullopt);
  return false;
}

}  // namespace jdsales
