// What the side-by-side benchmarks share: default command-line arguments for
// interleaved repetitions, the median of repeated figures, and whether a run
// produced figures at all.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace jdsales::bench {

// argv, plus five interleaved repetitions unless the caller chose a count, so
// that ours and the peer run in alternation on a noisy machine. The returned
// strings back the added arguments and must outlive benchmark::Initialize.
struct BenchArgs {
  std::vector<std::string> added;
  std::vector<char*> argv;
};

inline BenchArgs WithInterleavedRepetitions(int argc, char** argv) {
  BenchArgs args;
  args.argv.assign(argv, argv + argc);
  bool given = false;
  for (int i = 1; i < argc; ++i) given |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  if (!given) {
    args.added = {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"};
    for (std::string& a : args.added) args.argv.push_back(a.data());
  }
  return args;
}

// The median of the figures recorded under `name`; 0 when there are none.
inline double MedianOf(const std::map<std::string, std::vector<double>>& values, const std::string& name) {
  const auto found = values.find(name);
  if (found == values.end() || found->second.empty()) return 0;
  std::vector<double> sorted = found->second;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

// True when a reported run stopped early (an error or a skip) and so has no
// figures to compare. Google Benchmark 1.8 replaced the run's `error_occurred`
// flag with `skipped`; Debian 12 ships 1.7, Debian 13 ships 1.9.
template <class Run>
bool StoppedEarly(const Run& run) {
  if constexpr (requires { run.skipped; })
    return static_cast<bool>(run.skipped);
  else
    return run.error_occurred;
}

}  // namespace jdsales::bench
