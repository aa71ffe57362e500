// The history chart against its floor: eight products' lines of 2,000,
// 100,000 and 1,000,000 figures each, drawn whole (axes, labels, legend)
// into a 640x360 image, beside bare cairo polylines of 8 x 2,000 points, the
// most the chart draws after thinning. Past 2,000 figures a line costs only
// the scan for its range. Also the hover's search for the figure nearest the
// pointer over the same lines.
#include <benchmark/benchmark.h>
#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "app/history_chart.h"
#include "bench_common.h"

namespace {

using jdsales::ChartPoint;
using jdsales::ChartSeries;

constexpr std::int64_t kStartMs = 1'796'054'400'000;

// Five waves over the whole history, whatever its length, so that every
// size draws lines of the same shape.
std::int64_t Figure(std::size_t series, std::size_t i, std::size_t figures) {
  const double phase = 10 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(figures);
  return static_cast<std::int64_t>(1000 + series * 500 + 200 * std::sin(phase + static_cast<double>(series)));
}

std::vector<ChartSeries> Products(std::size_t figures) {
  std::vector<ChartSeries> series(8);
  for (std::size_t s = 0; s < series.size(); ++s) {
    series[s].label = std::to_string(100012043978 + s * 7919);
    series[s].points.resize(figures);
    for (std::size_t i = 0; i < figures; ++i)
      series[s].points[i] = {kStartMs + static_cast<std::int64_t>(i) * 60'000, Figure(s, i, figures)};
  }
  return series;
}

void BM_Chart(benchmark::State& state) {
  const auto series = Products(static_cast<std::size_t>(state.range(0)));
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 640, 360);
  auto cr = Cairo::Context::create(surface);
  for (auto _ : state) {
    jdsales::DrawHistoryChart(cr, 640, 360, series);
    surface->flush();
  }
}
BENCHMARK(BM_Chart)->Arg(2000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The floor: the same number of segments the chart draws at most, with no
// axes, text or markers.
void BM_BarePolylines(benchmark::State& state) {
  const auto series = Products(jdsales::kMaxDrawnPoints);
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 640, 360);
  auto cr = Cairo::Context::create(surface);
  for (auto _ : state) {
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    cr->set_line_width(2);
    for (const ChartSeries& s : series) {
      cr->set_source_rgb(0.12, 0.47, 0.71);
      for (std::size_t i = 0; i < s.points.size(); ++i) {
        const double x = 50 + static_cast<double>(i) * 580 / static_cast<double>(s.points.size());
        const double y = 340 - static_cast<double>(s.points[i].figure - 1000) * 300 / 4000;
        if (i == 0) {
          cr->move_to(x, y);
        } else {
          cr->line_to(x, y);
        }
      }
      cr->stroke();
    }
    surface->flush();
  }
}
BENCHMARK(BM_BarePolylines)->Unit(benchmark::kMillisecond);

// The pointer's question on every move over the chart: the figure nearest
// to it among eight lines of as many figures as above.
void BM_NearestFigure(benchmark::State& state) {
  const auto series = Products(static_cast<std::size_t>(state.range(0)));
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 640, 360);
  auto cr = Cairo::Context::create(surface);
  const auto scales = jdsales::HistoryChartScales(cr, 640, 360, series);
  if (!scales) {
    state.SkipWithError("no plot");
    return;
  }
  double x = scales->plot.x;
  for (auto _ : state) {
    x = x + 37 > scales->plot.x + scales->plot.width ? scales->plot.x : x + 37;
    benchmark::DoNotOptimize(jdsales::NearestChartPoint(series, *scales, x, scales->plot.y + scales->plot.height / 2));
  }
}
BENCHMARK(BM_NearestFigure)->Arg(2000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  jdsales::bench::BenchArgs args = jdsales::bench::WithInterleavedRepetitions(argc, argv);
  int count = static_cast<int>(args.argv.size());
  benchmark::Initialize(&count, args.argv.data());
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
