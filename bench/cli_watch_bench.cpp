// The real jdsales-cli (its main, pointed at the loopback server) running a
// watch list of 2,000 products against the loopback HTTP/2 store with a
// 20 ms delay per request: the run's time beside the floor (the delay alone,
// with as many requests out as the run keeps) and its peak resident set
// (wait4's ru_maxrss) beside the program doing nothing (--version).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_run.h"
#include "history/history_store.h"
#include "platform/data_folder.h"
#include "support/h2_server.h"
#include "support/test_paths.h"

namespace {

constexpr int kProducts = 2000;
constexpr int kDelayMs = 20;

struct Scratch {
  std::string home;
  std::string dataFolder;

  Scratch() {
    char folderTemplate[] = "/tmp/jdsales-watch-bench-XXXXXX";
    home = ::mkdtemp(folderTemplate);
    dataFolder = home + "/data/jdsales/";
    std::filesystem::create_directories(dataFolder);
    jdsales::test::WriteFile(dataFolder + jdsales::kSavedLoginFileName, "thor=X");
    jdsales::history::HistoryStore store(dataFolder + jdsales::kHistoryFileName);
    for (int i = 0; i < kProducts; ++i) (void)store.SetWatched(std::to_string(100006723433 + i), true);
  }
  ~Scratch() { std::filesystem::remove_all(home); }
};

const Scratch& Files() {
  static const Scratch scratch;
  return scratch;
}

using jdsales::bench::ChildRun;

ChildRun RunProgram(const std::vector<std::string>& args, int port) {
  std::vector<std::string> argv = {JDSALES_CLI_LOOPBACK_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return jdsales::bench::RunChild(
      argv, {"HOME=" + Files().home, "XDG_DATA_HOME=" + Files().home + "/data", "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
             "JDSALES_TEST_AD_API_HOST=127.0.0.1:" + std::to_string(port),
             "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
}

void BM_Watch2000OverHttp2(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  Files();
  jdsales::test::NodeH2Server server(kDelayMs);
  ChildRun run;
  for (auto _ : state) run = RunProgram({"watch", "--jobs", std::to_string(jobs)}, server.port());
  const auto stats = server.stats();
  state.counters["exit_status"] = run.status;
  state.counters["peak_MiB"] = run.peakMiB;
  state.counters["requests_per_run"] = static_cast<double>(stats.requests) / state.iterations();
  state.counters["max_in_flight"] = stats.maxInFlight;
}
BENCHMARK(BM_Watch2000OverHttp2)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The floor of time: 2,000 delays, `jobs` at once; of memory: the program
// doing nothing.
void BM_Floor(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  ChildRun run;
  for (auto _ : state) {
    run = RunProgram({"--version"}, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(kDelayMs * kProducts / jobs));
  }
  state.counters["peak_MiB"] = run.peakMiB;
}
BENCHMARK(BM_Floor)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
