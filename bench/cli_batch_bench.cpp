// jdsales-cli's `query` of 200 products, run in process through RunCli
// (the request engine, the ordered output, the history saved as it goes)
// against the loopback HTTP/2 server with a 20 ms delay per request:
// --jobs 1 beside --jobs 4, each against the floor of 20 ms per line.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_cli.h"
#include "support/h2_server.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace {

constexpr int kLines = 200;
constexpr int kDelayMs = 20;

void BM_CliQuery200OverHttp2(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  jdsales::test::NodeH2Server server(kDelayMs);
  char folderTemplate[] = "/tmp/jdsales-cli-bench-XXXXXX";
  const std::string folder = std::string(::mkdtemp(folderTemplate)) + "/";
  jdsales::test::WriteFile(folder + jdsales::kSavedLoginFileName, "thor=X");

  std::vector<std::string> args = {"query", "--jobs", std::to_string(jobs)};
  for (int i = 0; i < kLines; ++i) args.push_back(std::to_string(100006723433 + i));
  std::ostringstream out;
  std::ostringstream err;
  jdsales::cli::CliEnvironment env;
  env.settings = jdsales::DefaultSettings();
  env.settings.adApiHost = "127.0.0.1:" + std::to_string(server.port());
  env.settings.adSiteHost = "ad.example.test";
  env.dataFolder = folder;
  env.out = &out;
  env.err = &err;
  int failedRuns = 0;
  for (auto _ : state) failedRuns += jdsales::cli::RunCli(args, env) != jdsales::cli::kAllSucceeded;
  const auto stats = server.stats();
  state.counters["failed_runs"] = failedRuns;
  state.counters["handshakes_per_run"] = static_cast<double>(stats.handshakes) / state.iterations();
  state.counters["max_in_flight"] = stats.maxInFlight;
  state.counters["ms_per_line"] = benchmark::Counter(static_cast<double>(kLines * state.iterations()) / 1000.0,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_CliQuery200OverHttp2)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor: 200 lines one after another at the server's delay alone.
void BM_Floor200(benchmark::State& state) {
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(kDelayMs * kLines));
}
BENCHMARK(BM_Floor200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  jdsales::SetExtraCaFileForTests(jdsales::test::CaFile());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
