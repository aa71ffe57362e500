// 200 estimates through MultiEstimator against the loopback HTTP/2 server
// with a 20 ms delay per request, N in flight: N=1 beside N=4, each against
// the floor of 20 ms per line; and the peak memory of 200 estimates against
// a server whose every reply body never ends.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "query/multi_estimator.h"
#include "support/closure_queue.h"
#include "support/h2_server.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

namespace {

using namespace std::chrono_literals;

constexpr int kLines = 200;
constexpr int kDelayMs = 20;

jdsales::Settings SettingsFor(int port) {
  jdsales::Settings settings = jdsales::DefaultSettings();
  settings.adApiHost = "127.0.0.1:" + std::to_string(port);
  settings.adSiteHost = "ad.example.test";
  return settings;
}

// Keeps `inFlight` estimates out until `count` are done; returns failures.
int RunBatch(jdsales::MultiEstimator& estimator, jdsales::test::ClosureQueue& loop, int count, int inFlight) {
  int next = 0;
  int done = 0;
  int failed = 0;
  std::function<void()> startNext = [&] {
    ++next;
    estimator.Start("100006723433", [&](jdsales::ProductQueryResult, jdsales::EstimateOutcome outcome) {
      ++done;
      failed += outcome.failure != jdsales::EstimateFailure::kNone;
      if (next < count) startNext();
    });
  };
  for (int i = 0; i < inFlight && next < count; ++i) startNext();
  loop.RunUntil([&] { return done == count; }, 600s);
  return failed + (count - done);
}

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

void BM_Batch200OverHttp2(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  jdsales::test::NodeH2Server server(kDelayMs);
  jdsales::test::ClosureQueue loop;
  jdsales::MultiEstimator estimator(SettingsFor(server.port()), [] { return jdsales::Text("thor=X"); }, loop.Poster(),
                                    {.maxHostConnections = n});
  int failed = 0;
  for (auto _ : state) failed += RunBatch(estimator, loop, kLines, n);
  const auto stats = server.stats();
  state.counters["failed"] = failed;
  state.counters["handshakes"] = stats.handshakes;
  state.counters["max_in_flight"] = stats.maxInFlight;
  // Per line, against the floor of the server's delay.
  state.counters["ms_per_line"] = benchmark::Counter(static_cast<double>(kLines * state.iterations()) / 1000.0,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Batch200OverHttp2)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor: 200 lines one after another at the server's delay alone.
void BM_Floor200(benchmark::State& state) {
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(kDelayMs * kLines));
}
BENCHMARK(BM_Floor200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_EndlessBodies200PeakMemory(benchmark::State& state) {
  jdsales::test::NodeH2Server server(0, /*endless=*/true);
  jdsales::test::ClosureQueue loop;
  jdsales::MultiEstimator estimator(SettingsFor(server.port()), [] { return jdsales::Text("thor=X"); }, loop.Poster(),
                                    {.maxHostConnections = 4});
  // Writing 5 resets the peak to the current size, so the peak measured is
  // this batch's.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long idleKb = StatusKb("VmRSS:");
  int failed = 0;
  for (auto _ : state) failed += RunBatch(estimator, loop, kLines, 4);
  state.counters["peak_mib_above_idle"] = static_cast<double>(StatusKb("VmHWM:") - idleKb) / 1024.0;
  state.counters["failed_lines"] = failed;
}
BENCHMARK(BM_EndlessBodies200PeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  jdsales::SetExtraCaFileForTests(jdsales::test::CaFile());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
