// The history window over a history of 1,000,000 products, under a display,
// beside the plain SQL of one page of its list (the floor: the least that
// showing the first rows could cost):
// - opened: the window made until its list is read and its rows in view
//   painted on the screen (the store's check of the file goes on after, on
//   its thread);
// - reloaded: the list read again (new figures came in) and painted, sorted
//   by SKU, by query count downwards, and filtered by SKU;
// - scrolled: the view moved to another place in the list and painted (its
//   rows read on demand);
// - the plain SQL: one page of 50 rows in SKU order, every column, and the
//   walk of the whole SKU order's index the list's read rests on, both
//   through bare SQLite calls.
// The process's peak memory is printed at the end.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/history_window.h"
#include "bench_common.h"
#include "history_data.h"
#include "platform/gui/window_system.h"

namespace {

using namespace jdsales::bench;

constexpr int kMillion = 1'000'000;

void RunPendingEvents() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Runs the main loop until `done` holds, sleeping while nothing is ready.
template <typename Done>
void RunUntil(Done done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
    std::abort();
  }
}

// A file of a million products made by the store, with 1.75 million
// figures (a quarter of the products queried once). The records go in
// before their products, so that the store's trigger finds nothing to
// update, and each product comes with the summary the trigger would have
// kept: minutes less to make.
const std::string& MillionFile() {
  static const std::string path = [] {
    const std::string file = TempFolder() + "/history.sqlite";
    const auto start = std::chrono::steady_clock::now();
    {
      jdsales::history::HistoryStore store(file);
      if (auto e = store.Open()) {
        std::fprintf(stderr, "%s\n", e.message.c_str());
        std::abort();
      }
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    Exec(db, "BEGIN");
    Exec(db,
         "WITH RECURSIVE c(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM c WHERE id < 1000000)"
         " INSERT INTO query_record(product_id, time_ms, seq, figure)"
         " SELECT id, 1765000000000 + id * 20, 0, 1000 + (id * 37) % 90000 FROM c UNION ALL"
         " SELECT id, 1765086400000 + id * 20, 0, 1000 + (id * 53) % 90000 FROM c WHERE id % 4 != 0");
    Exec(db,
         "WITH RECURSIVE c(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM c WHERE id < 1000000)"
         " INSERT INTO product(id, sku, watched, query_count, last_queried_ms, latest_ms, latest_figure,"
         " previous_figure) SELECT id, 100012000000 + id * 7919, id % 97 = 0, 2 - (id % 4 = 0),"
         " iif(id % 4 = 0, 1765000000000, 1765086400000) + id * 20,"
         " iif(id % 4 = 0, 1765000000000, 1765086400000) + id * 20,"
         " iif(id % 4 = 0, 1000 + (id * 37) % 90000, 1000 + (id * 53) % 90000),"
         " iif(id % 4 = 0, NULL, 1000 + (id * 37) % 90000) FROM c");
    Exec(db, "COMMIT");
    sqlite3_close_v2(db);
    struct stat st {};
    ::stat(file.c_str(), &st);
    std::fprintf(stderr, "made %s: %.0f MB in %.1f s\n", file.c_str(), st.st_size / 1e6,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return file;
  }();
  return path;
}

// Runs the main loop until the list has been painted on the screen with
// what `ready` waits for.
template <typename Ready>
void UntilPainted(jdsales::HistoryWindow& window, Ready ready) {
  bool painted = false;
  sigc::connection draw = window.list().signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        painted = ready();
        return false;
      },
      true);
  RunUntil([&] { return painted; });
  draw.disconnect();
}

// One window kept for the reload and scroll benchmarks, its store's first
// check of the file done.
jdsales::HistoryWindow& Window() {
  static jdsales::HistoryWindow* window = [] {
    auto* w = new jdsales::HistoryWindow(MillionFile(), {});
    RunUntil([&] { return !w->busy(); });
    RunPendingEvents();
    return w;
  }();
  return *window;
}

// The list read again, and the window painted once all it read is in.
void ReadAgainAndPaint(jdsales::HistoryWindow& window) {
  window.Reload();
  RunUntil([&] { return !window.busy(); });
  window.list().queue_draw();
  UntilPainted(window, [] { return true; });
}

void BM_WindowOpened(benchmark::State& state) {
  const std::string& path = MillionFile();
  for (auto _ : state) {
    auto window = std::make_unique<jdsales::HistoryWindow>(path, jdsales::HistoryWindow::Actions{});
    UntilPainted(*window, [&] {
      return window->model()->size() == kMillion && window->model()->viewCount() > 1 &&
             window->model()->viewCount() == window->model()->viewCapacity();
    });
    state.PauseTiming();
    window.reset();  // waits for the store's check of the file, if it runs
    RunPendingEvents();
    state.ResumeTiming();
  }
}

// Sets the filter and waits for the list read with it (the entry tells its
// change after a pause).
void Filter(jdsales::HistoryWindow& window, const char* text) {
  window.filter().set_text(text);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (std::chrono::steady_clock::now() < until || window.busy()) g_main_context_iteration(nullptr, FALSE);
}

// Arg: 0 by SKU, 1 by query count downwards, 2 filtered by SKU.
void BM_Reloaded(benchmark::State& state) {
  jdsales::HistoryWindow& window = Window();
  Filter(window, state.range(0) == 2 ? "12345" : "");
  GtkTreeSortable* sortable = GTK_TREE_SORTABLE(window.model()->gobj());
  if (state.range(0) == 1) {
    gtk_tree_sortable_set_sort_column_id(sortable, jdsales::ProductListModel::kCount, GTK_SORT_DESCENDING);
  } else {
    gtk_tree_sortable_set_sort_column_id(sortable, jdsales::ProductListModel::kSku, GTK_SORT_ASCENDING);
  }
  ReadAgainAndPaint(window);
  for (auto _ : state) ReadAgainAndPaint(window);
  state.counters["rows"] = static_cast<double>(window.model()->size());
}

void BM_Scrolled(benchmark::State& state) {
  jdsales::HistoryWindow& window = Window();
  Filter(window, "");
  ReadAgainAndPaint(window);
  static std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> place(0, kMillion - 100);
  for (auto _ : state) {
    std::size_t to = place(random);
    if (to == window.model()->top()) ++to;  // somewhere else, or nothing is painted
    window.scrollbar().get_adjustment()->set_value(static_cast<double>(to));
    UntilPainted(window, [] { return true; });
  }
}

constexpr const char* kPageSql =
    "SELECT sku, latest_figure, previous_figure, latest_figure - previous_figure, latest_ms, last_queried_ms,"
    " query_count, watched FROM product ORDER BY length(sku), sku LIMIT 50";

void BM_PlainSqlPage(benchmark::State& state) { StepPlainSql(state, MillionFile(), kPageSql); }

// The ids of the whole SKU order, as the list's read takes them.
void BM_PlainSqlOrder(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(MillionFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  const std::string sql = jdsales::history::ProductOrderSql(jdsales::history::ProductOrder::kSku, false, false).front();
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  std::vector<int64_t> ids;
  for (auto _ : state) {
    ids.clear();
    while (sqlite3_step(s) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
  }
  state.counters["rows"] = static_cast<double>(ids.size());
  sqlite3_finalize(s);
  sqlite3_close_v2(db);
}

BENCHMARK(BM_WindowOpened)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Reloaded)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scrolled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSqlPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSqlOrder)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    const double page =
        MedianOf(seconds_, "BM_PlainSqlPage/iterations:1/real_time") + MedianOf(seconds_, "BM_PlainSqlPage/real_time");
    const double order = MedianOf(seconds_, "BM_PlainSqlOrder/real_time");
    auto line = [&](const char* what, const std::string& name) {
      const double t = MedianOf(seconds_, name);
      if (t > 0 && page > 0) std::printf("%s: %.1f ms = %.0fx the page's plain SQL\n", what, t * 1e3, t / page);
    };
    std::printf("\nplain SQL of one page (50 rows): %.3f ms; of the whole SKU order's ids: %.1f ms\n", page * 1e3,
                order * 1e3);
    const double reload = MedianOf(seconds_, "BM_Reloaded/0/real_time");
    if (order > 0 && reload > 0) std::printf("read again by SKU: %.2fx the plain SQL of its order\n", reload / order);
    line("window opened, its list read and painted", "BM_WindowOpened/iterations:3/real_time");
    line("list read again and painted, by SKU", "BM_Reloaded/0/real_time");
    line("list read again and painted, by query count downwards", "BM_Reloaded/1/real_time");
    line("list read again and painted, filtered by SKU", "BM_Reloaded/2/real_time");
    line("scrolled to another place and painted", "BM_Scrolled/real_time");
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") || !jdsales::InitWindowSystem()) {
    std::fprintf(stderr, "history_million_bench needs a display (run it under xvfb-run)\n");
    return 1;
  }
  BenchArgs args = WithInterleavedRepetitions(argc, argv);
  int count = static_cast<int>(args.argv.size());
  benchmark::Initialize(&count, args.argv.data());
  MillionFile();
  struct rusage made {};
  ::getrusage(RUSAGE_SELF, &made);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory of the process: %.1f MB (%.1f MB once the file was made, before any window)\n",
              usage.ru_maxrss / 1024.0, made.ru_maxrss / 1024.0);
  std::filesystem::remove_all(std::filesystem::path(MillionFile()).parent_path());
  return 0;
}
