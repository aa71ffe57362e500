// The history store against its floors and its peer:
// - recording a batch of 1,000 results in one transaction, against 1 s: 5%
//   of what the batch itself takes at 20 ms per query; and the same batch
//   of watched products, each figure compared with the one before for an
//   alert, against the unwatched batch;
// - the history window's product list over 100,000 figures of 1,000
//   products, against stepping the same SQL with bare SQLite calls (and,
//   for scale, computing the same list from the records with window
//   functions instead of the kept summary);
// - opening such a file (the integrity check included);
// - file bytes per recorded figure, for bare-SKU and product-link input lines.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_common.h"
#include "history/history_store.h"
#include "history_data.h"

namespace {

using jdsales::history::HistoryStore;
using jdsales::history::QueryRecord;
using namespace jdsales::bench;

void RecordBatches(benchmark::State& state, bool watched) {
  const std::string folder = TempFolder();
  HistoryStore store(folder + "/history.sqlite");
  if (store.Open()) state.SkipWithError("cannot open");
  for (int p = 0; watched && p < kProducts; ++p) {
    if (store.SetWatched(Sku(p), true)) state.SkipWithError("cannot watch");
  }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<QueryRecord> batch = Round(round, round % 2 == 0);
    ++round;
    state.ResumeTiming();
    if (store.RecordBatch(batch)) state.SkipWithError("record failed");
  }
  std::filesystem::remove_all(folder);
}

void BM_RecordBatch1000(benchmark::State& state) { RecordBatches(state, false); }
void BM_RecordBatch1000Watched(benchmark::State& state) { RecordBatches(state, true); }

void BM_ProductListOurs(benchmark::State& state) {
  HistoryStore store(FileOf100k(state.range(0)).path);
  if (store.Open()) state.SkipWithError("cannot open");
  std::size_t rows = 0;
  for (auto _ : state) {
    auto list = store.Products();
    rows = list.value.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["bytes_per_figure"] = FileOf100k(state.range(0)).bytesPerFigure;
}

void StepPlain(benchmark::State& state, const char* sql) { StepPlainSql(state, FileOf100k(state.range(0)).path, sql); }

// The statement the store runs for the list.
void BM_ProductListPlainSql(benchmark::State& state) { StepPlain(state, kProductListSql); }

// The same list computed from the records on every read, with no summary.
void BM_ProductListFromRecords(benchmark::State& state) {
  StepPlain(state,
            "WITH f AS (SELECT product_id, time_ms, figure, row_number() OVER (PARTITION BY product_id ORDER BY time_ms"
            " DESC, seq DESC) AS n FROM query_record WHERE figure IS NOT NULL),"
            " c AS (SELECT product_id, count(*) AS queries, max(time_ms) AS last_ms FROM query_record"
            " GROUP BY product_id)"
            " SELECT p.sku, l.figure, v.figure, l.figure - v.figure, l.time_ms, c.last_ms, c.queries, p.watched"
            " FROM product p JOIN c ON c.product_id = p.id"
            " LEFT JOIN f l ON l.product_id = p.id AND l.n = 1 LEFT JOIN f v ON v.product_id = p.id AND v.n = 2"
            " WHERE ?1 = '' OR instr(p.sku, ?1) > 0 ORDER BY length(p.sku), p.sku");
}

void BM_Open100k(benchmark::State& state) {
  const std::string& path = FileOf100k(state.range(0)).path;
  for (auto _ : state) {
    HistoryStore store(path);
    if (store.Open()) state.SkipWithError("cannot open");
  }
}

BENCHMARK(BM_RecordBatch1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordBatch1000Watched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProductListOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ProductListPlainSql)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ProductListFromRecords)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Open100k)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps every run's real time per iteration (and the size counter) to print
// the ratios after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || jdsales::bench::StoppedEarly(run)) continue;
      const std::string name = run.run_name.str();
      seconds_[name].push_back(run.GetAdjustedRealTime() / UnitsPerSecond(run.time_unit));
      if (run.counters.count("bytes_per_figure")) bytes_[name].push_back(run.counters.at("bytes_per_figure"));
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    const double batch = Median(seconds_, "BM_RecordBatch1000/real_time");
    std::printf(
        "\nrecording 1,000 results in one transaction: %.1f ms = %.3fx the 1 s floor (%.2f%% of the batch's"
        " 20 s)\n",
        batch * 1e3, batch / 1.0, batch / 20.0 * 100);
    const double watched = Median(seconds_, "BM_RecordBatch1000Watched/real_time");
    if (batch > 0 && watched > 0) {
      std::printf("the same batch of watched products (alerts checked): %.1f ms = %.2fx the unwatched batch\n",
                  watched * 1e3, watched / batch);
    }
    for (const char* kind : {"0", "1"}) {
      const double ours = Median(seconds_, std::string("BM_ProductListOurs/") + kind + "/real_time");
      const double plain = Median(seconds_, std::string("BM_ProductListPlainSql/") + kind + "/real_time");
      if (ours <= 0 || plain <= 0) continue;
      std::printf("product list, %s input lines: ours %.0f us, plain SQL %.0f us: %.2fx; %.1f bytes per figure\n",
                  *kind == '0' ? "bare-SKU" : "link", ours * 1e6, plain * 1e6, ours / plain,
                  Median(bytes_, std::string("BM_ProductListOurs/") + kind + "/real_time"));
    }
    const double fromRecords = Median(seconds_, "BM_ProductListFromRecords/0/real_time");
    if (fromRecords > 0) std::printf("the same list computed from the records: %.0f us\n", fromRecords * 1e6);
  }

 private:
  static double UnitsPerSecond(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1e9;
      case benchmark::kMicrosecond:
        return 1e6;
      case benchmark::kMillisecond:
        return 1e3;
      default:
        return 1;
    }
  }
  static double Median(const std::map<std::string, std::vector<double>>& values, const std::string& name) {
    return jdsales::bench::MedianOf(values, name);
  }

  std::map<std::string, std::vector<double>> seconds_;
  std::map<std::string, std::vector<double>> bytes_;
};

}  // namespace

int main(int argc, char** argv) {
  jdsales::bench::BenchArgs args = jdsales::bench::WithInterleavedRepetitions(argc, argv);
  int count = static_cast<int>(args.argv.size());
  benchmark::Initialize(&count, args.argv.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  for (bool links : {false, true})
    std::filesystem::remove_all(std::filesystem::path(FileOf100k(links).path).parent_path());
  return 0;
}
