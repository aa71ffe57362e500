// The peak memory of the real jdsales-cli reading a batch file of the
// largest size it accepts (64 MiB), measured as the child's peak resident set
// (wait4's ru_maxrss). Side by side with the floor: the same program doing
// nothing (--version) plus one copy of the file.
//
// Files:
// - "ones": 33.5 million lines of "1", as a hostile or mistaken file would
//   be, once with no saved login and once with one;
// - "long lines": 10,000 lines of 6,700 bytes of Chinese text naming no
//   product, as many as a run accepts, so everything is read and printed and
//   nothing is sent;
// - "one line": the same text as a single line.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "platform/data_folder.h"

namespace {

constexpr std::size_t kFileSize = 64 * 1024 * 1024;
constexpr std::size_t kLongLines = 10'000;

struct Scratch {
  std::string home;
  std::string ones;
  std::string longLines;
  std::string oneLine;

  // The files are written a line at a time: the child's peak starts from
  // this process's own (Linux keeps it across posix_spawn's exec), so this
  // process never holds much.
  Scratch() {
    char folderTemplate[] = "/tmp/jdsales-cli-memory-XXXXXX";
    home = ::mkdtemp(folderTemplate);
    std::filesystem::create_directories(home + "/data/jdsales");
    ones = home + "/ones.txt";
    {
      std::ofstream out(ones, std::ios::binary);
      std::string lines;
      for (std::size_t i = 0; i < 32 * 1024; ++i) lines += "1\n";
      for (std::size_t written = 0; written < kFileSize; written += lines.size()) out << lines;
    }
    longLines = home + "/long.txt";
    std::string line;
    while (line.size() + 4 < kFileSize / kLongLines) line += "商品";
    {
      std::ofstream out(longLines, std::ios::binary);
      for (std::size_t i = 0; i < kLongLines; ++i) out << line << '\n';
    }
    oneLine = home + "/one.txt";
    std::ofstream out(oneLine, std::ios::binary);
    for (std::size_t i = 0; i < kLongLines; ++i) out << line;
  }
  ~Scratch() { std::filesystem::remove_all(home); }

  void SaveLogin(bool saved) const {
    const std::string file = home + "/data/jdsales/" + jdsales::kSavedLoginFileName;
    if (saved) {
      std::ofstream(file) << "thor=X";
    } else {
      std::filesystem::remove(file);
    }
  }
};

const Scratch& Files() {
  static const Scratch scratch;
  return scratch;
}

using jdsales::bench::ChildRun;

// Runs jdsales-cli with `args`, its output to /dev/null.
ChildRun RunProgram(const std::vector<std::string>& args) {
  // JDSALES_CLI in the environment runs another build of the program
  // against the same files.
  const char* program = std::getenv("JDSALES_CLI") ? std::getenv("JDSALES_CLI") : JDSALES_CLI;
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return jdsales::bench::RunChild(
      argv, {"HOME=" + Files().home, "XDG_DATA_HOME=" + Files().home + "/data", "PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
}

void Report(benchmark::State& state, const std::vector<std::string>& args) {
  ChildRun run;
  for (auto _ : state) run = RunProgram(args);
  state.counters["peak_MiB"] = run.peakMiB;
  state.counters["exit_status"] = run.status;
}

void BM_OnesWithoutLogin(benchmark::State& state) {
  Files().SaveLogin(false);
  Report(state, {"batch", Files().ones});
}
BENCHMARK(BM_OnesWithoutLogin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_OnesWithLogin(benchmark::State& state) {
  Files().SaveLogin(true);
  Report(state, {"batch", Files().ones});
}
BENCHMARK(BM_OnesWithLogin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_LongLinesWithLogin(benchmark::State& state) {
  Files().SaveLogin(true);
  Report(state, {"batch", Files().longLines});
}
BENCHMARK(BM_LongLinesWithLogin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_OneLineWithLogin(benchmark::State& state) {
  Files().SaveLogin(true);
  Report(state, {"batch", Files().oneLine});
}
BENCHMARK(BM_OneLineWithLogin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The floor: the program's own resident set, plus the file held once.
void BM_FloorProgramPlusFile(benchmark::State& state) {
  ChildRun run;
  for (auto _ : state) run = RunProgram({"--version"});
  state.counters["peak_MiB"] = run.peakMiB + static_cast<double>(kFileSize) / (1024.0 * 1024.0);
  state.counters["exit_status"] = run.status;
}
BENCHMARK(BM_FloorProgramPlusFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
