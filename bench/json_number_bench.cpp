// Reading real literals: ReadRealNarrow and ReadRealToken against the way
// they read before, straight through std::from_chars (the UTF-16 form first
// copied to its narrow form), side by side in one run with interleaved
// rounds. Inputs: every real of canada.json (mostly 16 and 17 significant
// digits) and short reals ("1.5", "-0.25", "123.456").
//
// After the runs it prints the median CPU ns per number of each reader and
// the from_chars time as a multiple of ours, then the load average.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bench_common.h"
#include "json/old_real_reading.h"
#include "json/parse/numbers.h"
#include "support/test_paths.h"

namespace {

// The literals side by side in one text each, as a parser meets them.
struct Input {
  std::string name;
  std::string narrowText;
  std::u16string wideText;
  std::vector<std::string_view> narrow;
  std::vector<std::u16string_view> wide;
};

// The literals of a JSON text that hold a point or an exponent.
std::vector<std::string> RealLiterals(std::string_view text) {
  std::vector<std::string> reals;
  auto inNumber = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) i += text[i] == '\\';
      ++i;
      continue;
    }
    if (!inNumber(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && inNumber(text[end])) ++end;
    const std::string_view literal = text.substr(i, end - i);
    if (literal.find_first_of(".eE") != std::string_view::npos) reals.emplace_back(literal);
    i = end;
  }
  return reals;
}

Input MakeInput(std::string name, const std::vector<std::string>& literals) {
  Input input{std::move(name), {}, {}, {}, {}};
  for (const std::string& literal : literals) input.narrowText += literal + ",";
  input.wideText.assign(input.narrowText.begin(), input.narrowText.end());
  std::size_t at = 0;
  for (const std::string& literal : literals) {
    input.narrow.emplace_back(input.narrowText.data() + at, literal.size());
    input.wide.emplace_back(input.wideText.data() + at, literal.size());
    at += literal.size() + 1;
  }
  return input;
}

const std::vector<Input>& AllInputs() {
  static const std::vector<Input> inputs = [] {
    std::vector<Input> all;
    all.push_back(MakeInput("canada", RealLiterals(jdsales::test::ReadDataFile("json/canada.json"))));
    std::vector<std::string> shortReals;
    for (int i = 0; i < 1000; ++i)
      for (const char* text : {"1.5", "-0.25", "123.456"}) shortReals.emplace_back(text);
    all.push_back(MakeInput("short", shortReals));
    return all;
  }();
  return inputs;
}

// The readers as they were (json/old_real_reading.h); the UTF-16 form
// narrowed first.
using jdsales::test::FromCharsReading;

double FromCharsToken(std::u16string_view token) {
  char buffer[128];
  std::string heapBuffer;
  char* narrow = buffer;
  if (token.size() > sizeof buffer) {
    heapBuffer.resize(token.size());
    narrow = heapBuffer.data();
  }
  for (std::size_t i = 0; i < token.size(); ++i) narrow[i] = token[i] < 0x80 ? static_cast<char>(token[i]) : '?';
  return FromCharsReading(std::string_view(narrow, token.size()));
}

enum Reader { kOursNarrow, kFromCharsNarrow, kOursToken, kFromCharsToken };
constexpr const char* kReaderNames[] = {"ours_narrow", "from_chars_narrow", "ours_utf16", "from_chars_utf16"};

std::string Name(const Input& input, Reader reader) {
  return std::string("reals_") + input.name + "/" + kReaderNames[reader];
}

void Run(benchmark::State& state, const Input* input, Reader reader) {
  for (auto _ : state) {
    double sum = 0;
    switch (reader) {
      case kOursNarrow:
        for (std::string_view text : input->narrow) sum += jdsales::ReadRealNarrow(text);
        break;
      case kFromCharsNarrow:
        for (std::string_view text : input->narrow) sum += FromCharsReading(text);
        break;
      case kOursToken:
        for (std::u16string_view text : input->wide) sum += jdsales::ReadRealToken(text);
        break;
      case kFromCharsToken:
        for (std::u16string_view text : input->wide) sum += FromCharsToken(text);
        break;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input->narrow.size()));
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string line;
  std::getline(file, line);
  return line;
}

// Collects the CPU time per pass of every run, to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || jdsales::bench::StoppedEarly(run)) continue;
      times_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nMedian CPU ns per number, and the from_chars time as a multiple of ours:\n");
    std::printf("%-8s %8s %12s %12s %10s\n", "input", "form", "ours", "from_chars", "ratio");
    for (const Input& input : AllInputs()) {
      for (const auto& [ours, old, form] :
           {std::tuple{kOursNarrow, kFromCharsNarrow, "narrow"}, std::tuple{kOursToken, kFromCharsToken, "utf16"}}) {
        // Times are in the benchmarks' unit, microseconds per pass.
        const double perOurs = jdsales::bench::MedianOf(times_, Name(input, ours)) * 1e3 / input.narrow.size();
        const double perOld = jdsales::bench::MedianOf(times_, Name(input, old)) * 1e3 / input.narrow.size();
        if (perOurs <= 0 || perOld <= 0) continue;
        std::printf("%-8s %8s %12.2f %12.2f %10.2f\n", input.name.c_str(), form, perOurs, perOld, perOld / perOurs);
      }
    }
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  jdsales::bench::BenchArgs args = jdsales::bench::WithInterleavedRepetitions(argc, argv);
  int count = static_cast<int>(args.argv.size());
  benchmark::Initialize(&count, args.argv.data());
  const std::string loadBefore = LoadAverage();
  for (const Input& input : AllInputs()) {
    for (Reader reader : {kOursNarrow, kFromCharsNarrow, kOursToken, kFromCharsToken})
      benchmark::RegisterBenchmark(Name(input, reader).c_str(), Run, &input, reader)->Unit(benchmark::kMicrosecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  std::printf("\nLoad average before the runs: %s\n             after the runs:  %s\n", loadBefore.c_str(),
              LoadAverage().c_str());
  benchmark::Shutdown();
  return 0;
}
