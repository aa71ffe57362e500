// Opening the history window over 100,000 figures of 1,000 products against
// the plain SQL query that feeds its list, in one run under a display:
// - the list read: the window's Reload (the list's order read on the
//   history's thread, handed to the model and the view), then also with the
//   view's layout and the window's repaint on the screen that follow;
// - the list read and drawn: the same and a draw of the list into an image
//   (the rows in view);
// - the draw alone, with 1,000 products and with 13, to show what the
//   drawing costs does not grow with the history;
// - the plain SQL: the store's statement stepped with bare SQLite calls,
//   every column of every row read;
// - for scale, the whole window made, shown and drawn for the first time.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/history_window.h"
#include "bench_common.h"
#include "history_data.h"
#include "platform/gui/window_system.h"

namespace {

using namespace jdsales::bench;

void RunPendingEvents() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Draws the widget as the screen would show it, into an image of its size,
// once the layout the last changes asked for is done.
void Draw(GtkWidget* widget) {
  gtk_container_check_resize(GTK_CONTAINER(gtk_widget_get_toplevel(widget)));
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Reads the list again and waits for it to come back from the history's
// thread into the model and view.
void Reload(jdsales::HistoryWindow& window) {
  window.Reload();
  while (window.busy()) g_main_context_iteration(nullptr, TRUE);
}

jdsales::HistoryWindow& Opened(jdsales::HistoryWindow& window) {
  while (window.busy()) g_main_context_iteration(nullptr, TRUE);
  RunPendingEvents();
  return window;
}

void BM_ListReload(benchmark::State& state) {
  jdsales::HistoryWindow window(FileOf100k(false).path, {});
  Opened(window);
  for (auto _ : state) Reload(window);
  RunPendingEvents();
}

void BM_ListRead(benchmark::State& state) {
  jdsales::HistoryWindow window(FileOf100k(false).path, {});
  Opened(window);
  for (auto _ : state) {
    Reload(window);
    RunPendingEvents();
  }
  state.counters["rows"] = static_cast<double>(window.model()->size());
}

void BM_ListReadAndDrawn(benchmark::State& state) {
  jdsales::HistoryWindow window(FileOf100k(false).path, {});
  Opened(window);
  GtkWidget* list = GTK_WIDGET(window.list().gobj());
  for (auto _ : state) {
    Reload(window);
    RunPendingEvents();
    Draw(list);
  }
  state.counters["rows"] = static_cast<double>(window.model()->size());
}

// Arg: 1 draws the list of 1,000 products, 0 the 13 a filter keeps (more
// than the rows in view either way).
void BM_ListDrawOnly(benchmark::State& state) {
  jdsales::HistoryWindow window(FileOf100k(false).path, {});
  Opened(window);
  if (state.range(0) == 0) {
    window.filter().set_text(Sku(0).substr(0, 7));
    Reload(window);
  }
  RunPendingEvents();
  GtkWidget* list = GTK_WIDGET(window.list().gobj());
  for (auto _ : state) Draw(list);
  state.counters["height"] = gtk_widget_get_allocated_height(list);
  state.counters["rows"] = static_cast<double>(window.model()->size());
}

void BM_ListPlainSql(benchmark::State& state) { StepPlainSql(state, FileOf100k(false).path, kProductListSql); }

void BM_WindowOpened(benchmark::State& state) {
  for (auto _ : state) {
    auto window = std::make_unique<jdsales::HistoryWindow>(FileOf100k(false).path, jdsales::HistoryWindow::Actions{});
    Opened(*window);
    Draw(GTK_WIDGET(window->gobj()));
    state.PauseTiming();
    window.reset();
    RunPendingEvents();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ListReload)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ListRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ListReadAndDrawn)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ListDrawOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ListPlainSql)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WindowOpened)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !jdsales::bench::StoppedEarly(run))
        seconds_[run.run_name.str()].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    const double reload = MedianOf(seconds_, "BM_ListReload/real_time");
    const double read = MedianOf(seconds_, "BM_ListRead/real_time");
    const double drawn = MedianOf(seconds_, "BM_ListReadAndDrawn/real_time");
    const double plain = MedianOf(seconds_, "BM_ListPlainSql/real_time");
    const double drawAll = MedianOf(seconds_, "BM_ListDrawOnly/1/real_time");
    const double drawTen = MedianOf(seconds_, "BM_ListDrawOnly/0/real_time");
    const double opened = MedianOf(seconds_, "BM_WindowOpened/real_time");
    if (plain > 0) {
      std::printf("\nplain SQL of the list: %.0f us\n", plain * 1e6);
      std::printf("history list of 1,000 products read into the window's model and view: %.0f us = %.2fx (goal 1.5x)\n",
                  reload * 1e6, reload / plain);
      std::printf("read, laid out and repainted on screen: %.0f us = %.2fx\n", read * 1e6, read / plain);
      std::printf("read and drawn: %.0f us = %.2fx\n", drawn * 1e6, drawn / plain);
    }
    if (drawTen > 0)
      std::printf("drawing the rows in view: %.0f us with 1,000 products, %.0f us with 13 (%.2fx)\n", drawAll * 1e6,
                  drawTen * 1e6, drawAll / drawTen);
    if (opened > 0) std::printf("the whole window made, shown and drawn: %.1f ms\n", opened * 1e3);
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") || !jdsales::InitWindowSystem()) {
    std::fprintf(stderr, "history_window_bench needs a display (run it under xvfb-run)\n");
    return 1;
  }
  BenchArgs args = WithInterleavedRepetitions(argc, argv);
  int count = static_cast<int>(args.argv.size());
  benchmark::Initialize(&count, args.argv.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  std::filesystem::remove_all(std::filesystem::path(FileOf100k(false).path).parent_path());
  return 0;
}
