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

// Eight hues far apart that stay readable on white.
constexpr std::array<ChartColour, 8> kPalette = {{
    {0x1f / 255.0, 0x77 / 255.0, 0xb4 / 255.0},  // blue
    {0xd6 / 255.0, 0x27 / 255.0, 0x28 / 255.0},  // red
    {0x2c / 255.0, 0xa0 / 255.0, 0x2c / 255.0},  // green
    {0xff / 255.0, 0x7f / 255.0, 0x0e / 255.0},  // orange
    {0x94 / 255.0, 0x67 / 255.0, 0xbd / 255.0},  // purple
    {0x8c / 255.0, 0x56 / 255.0, 0x4b / 255.0},  // brown
    {0xe3 / 255.0, 0x77 / 255.0, 0xc2 / 255.0},  // pink
    {0x17 / 255.0, 0xbe / 255.0, 0xcf / 255.0},  // cyan
}};

constexpr double kPad = 8;
constexpr double kTickGap = 6;
constexpr double kLabelSpacing = 10;
constexpr double kSwatchWidth = 18;
constexpr double kLegendLabelWidth = 160;
constexpr double kMarkerRadius = 3.5;
// Markers closer than this run into one another; the line alone shows the trend.
constexpr double kMarkerSpacing = 6;
constexpr int kMinPlotWidth = 60;
constexpr int kMinPlotHeight = 40;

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
    Layout layout(pango_cairo_create_layout(cr_->cobj()), g_object_unref);
    pango_layout_set_font_description(layout.get(), font_.get());
    const std::string valid = ValidUtf8(text);
    pango_layout_set_text(layout.get(), valid.data(), static_cast<int>(valid.size()));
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

struct PlacedText {
  Layout layout;
  double x = 0;
  double y = 0;
};

struct LegendEntry {
  std::size_t series = 0;
  PlacedText text;
  double swatchX = 0;
  double swatchY = 0;  // the swatch's centre line
};

struct Composition {
  bool hint = false;
  bool tooSmall = false;
  ChartRect plot;
  FigureAxis figures;
  TimeAxis times;
  std::vector<PlacedText> labels;
  std::vector<LegendEntry> legend;
  std::optional<PlacedText> more;  // "+N" when the legend has no room for every series
};

bool HasPoints(std::span<const ChartSeries> series) {
  return std::any_of(series.begin(), series.end(), [](const ChartSeries& s) { return !s.points.empty(); });
}

// Legend rows flow left to right across the top. When the rows a quarter of
// the height allows are full, "+N" stands for the series left out.
double ComposeLegend(const TextMaker& text, int width, int height, std::span<const ChartSeries> series,
                     double lineHeight, Composition& out) {
  const double rowHeight = lineHeight + 4;
  const int maxRows = std::clamp(static_cast<int>(height * 0.25 / rowHeight), 1, 3);
  const double right = width - kPad;
  const double labelWidth = std::max(1.0, std::min(kLegendLabelWidth, right - kPad - kSwatchWidth - 4));
  auto rowTop = [&](int row) { return kPad + row * rowHeight + 2; };
  double x = kPad;
  int row = 0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    auto layout = text.Make(series[i].label, labelWidth);
    const double entryWidth = kSwatchWidth + 4 + TextMaker::Size(layout).first;
    double entryX = x;
    int entryRow = row;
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
      auto more = text.Make("+" + std::to_string(series.size() - i));
      const bool onNewRow = entryRow < maxRows;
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
  return kPad + (row + 1) * rowHeight;
}

double XOf(const Composition& c, std::int64_t timeMs) {
  const double span = static_cast<double>(c.times.highMs - c.times.lowMs);
  // In doubles: a stray record far outside the axis must not overflow.
  return c.plot.x + (static_cast<double>(timeMs) - static_cast<double>(c.times.lowMs)) / span * c.plot.width;
}

double YOf(const Composition& c, std::int64_t figure) {
  const double span = static_cast<double>(c.figures.high - c.figures.low);
  return c.plot.y + c.plot.height -
         (static_cast<double>(figure) - static_cast<double>(c.figures.low)) / span * c.plot.height;
}

// Date labels centred under their ticks, each kept inside the area; false
// when neighbours would touch, so that the caller asks for fewer ticks.
bool PlaceTimeLabels(const TextMaker& text, int width, double top, Composition& c, bool dropOverlaps) {
  std::vector<PlacedText> placed;
  double lastRight = -std::numeric_limits<double>::infinity();
  for (const TimeTick& tick : c.times.ticks) {
    auto layout = text.Make(tick.label);
    const double w = TextMaker::Size(layout).first;
    const double x = std::clamp(XOf(c, tick.timeMs) - w / 2, kPad / 2, width - kPad / 2 - w);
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

Composition Compose(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height,
                    std::span<const ChartSeries> series) {
  Composition c;
  if (!HasPoints(series)) {
    c.hint = true;
    return c;
  }
  const TextMaker text(cr);
  const double lineHeight = TextMaker::Size(text.Make("0万")).second;

  const double legendBottom = ComposeLegend(text, width, height, series, lineHeight, c);
  const double plotTop = legendBottom + lineHeight / 2 + 2;
  const double plotBottom = height - kPad - lineHeight - kTickGap / 2;
  if (plotBottom - plotTop < kMinPlotHeight) {
    c.tooSmall = true;
    return c;
  }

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

  const int figureTicks = std::clamp(static_cast<int>((plotBottom - plotTop) / (lineHeight * 1.8)), 3, kMaxAxisTicks);
  c.figures = FigureAxisFor(least, most, figureTicks);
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

  for (std::size_t i = 0; i < figureLabels.size(); ++i) {
    const auto [w, h] = TextMaker::Size(figureLabels[i]);
    const double y = std::clamp(YOf(c, c.figures.ticks[i].value) - h / 2, 0.0, height - h);
    c.labels.push_back({figureLabels[i], plotLeft - kTickGap - w, y});
  }

  const std::size_t figureLabelCount = c.labels.size();
  const double timeTop = plotBottom + kTickGap / 2;
  for (int ticks = kMaxAxisTicks; ticks >= 2; --ticks) {
    c.times = TimeAxisFor(earliest, latest, ticks);
    c.labels.resize(figureLabelCount);
    if (PlaceTimeLabels(text, width, timeTop, c, ticks == 2)) break;
  }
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
  cr->stroke();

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

void DrawMarker(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y) {
  cr->arc(x, y, kMarkerRadius, 0, 2 * std::numbers::pi);
  cr->fill();
}

void DrawSeries(const Cairo::RefPtr<Cairo::Context>& cr, const Composition& c, const ChartSeries& s,
                const ChartColour& colour) {
  const std::size_t n = s.points.size();
  if (n == 0) return;
  const std::size_t drawn = std::min(n, kMaxDrawnPoints);
  // Evenly spread indices, always the first and the last figure.
  auto pointAt = [&](std::size_t k) -> const ChartPoint& {
    return drawn == n ? s.points[k] : s.points[drawn == 1 ? 0 : k * (n - 1) / (drawn - 1)];
  };
  SetColour(cr, colour);
  cr->set_line_width(2);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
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
  if (drawn == 1 || static_cast<double>(drawn) * kMarkerSpacing <= c.plot.width) {
    for (std::size_t k = 0; k < drawn; ++k) DrawMarker(cr, XOf(c, pointAt(k).timeMs), YOf(c, pointAt(k).figure));
  }
}

void DrawLegend(const Cairo::RefPtr<Cairo::Context>& cr, const Composition& c) {
  for (const LegendEntry& entry : c.legend) {
    SetColour(cr, HistoryChartSeriesColour(entry.series));
    cr->set_line_width(2);
    cr->move_to(entry.swatchX, entry.swatchY);
    cr->line_to(entry.swatchX + kSwatchWidth, entry.swatchY);
    cr->stroke();
    DrawMarker(cr, entry.swatchX + kSwatchWidth / 2, entry.swatchY);
    cr->set_source_rgb(0.2, 0.2, 0.2);
    DrawText(cr, entry.text);
  }
  if (c.more) {
    cr->set_source_rgb(0.2, 0.2, 0.2);
    DrawText(cr, *c.more);
  }
}

}  // namespace

ChartColour HistoryChartSeriesColour(std::size_t index) { return kPalette[index % kPalette.size()]; }

ChartRect HistoryChartPlotArea(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height,
                               std::span<const ChartSeries> series) {
  if (width <= 0 || height <= 0) return {};
  const Composition c = Compose(cr, width, height, series);
  return c.hint || c.tooSmall ? ChartRect{} : c.plot;
}

void DrawHistoryChart(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height,
                      std::span<const ChartSeries> series) {
  if (width <= 0 || height <= 0) return;
  cr->save();
  cr->rectangle(0, 0, width, height);
  cr->clip();
  cr->set_source_rgb(1, 1, 1);
  cr->paint();

  const Composition c = Compose(cr, width, height, series);
  if (c.hint) {
    DrawHint(cr, width, height);
  } else if (!c.tooSmall) {
    DrawGridAndAxes(cr, c);
    cr->set_source_rgb(0.2, 0.2, 0.2);
    for (const PlacedText& label : c.labels) DrawText(cr, label);
    DrawLegend(cr, c);
    cr->save();
    cr->rectangle(c.plot.x - kMarkerRadius, c.plot.y - kMarkerRadius, c.plot.width + 2 * kMarkerRadius,
                  c.plot.height + 2 * kMarkerRadius);
    cr->clip();
    for (std::size_t i = 0; i < series.size(); ++i) DrawSeries(cr, c, series[i], HistoryChartSeriesColour(i));
    cr->restore();
  }
  cr->restore();
}

HistoryChartArea::HistoryChartArea() {
  set_size_request(360, 220);
  set_hexpand(true);
  set_vexpand(true);
}

void HistoryChartArea::SetSeries(std::vector<ChartSeries> series) {
  // The list is read again after every save; an empty chart that stays
  // empty need not be drawn again.
  if (series.empty() && series_.empty()) return;
  series_ = std::move(series);
  queue_draw();
}

const std::vector<ChartSeries>& HistoryChartArea::series() const { return series_; }

bool HistoryChartArea::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  DrawHistoryChart(cr, get_allocated_width(), get_allocated_height(), series_);
  return true;
}

}  // namespace jdsales
