// Writing documents out and writing/reading at paths, against nlohmann/json
// in one run with interleaved rounds.
//
// Writing: the corpus files (skipped when absent) parsed once, then written
// out compactly: ours as UTF-16 (ToJsonText with a UTF-16 path) and as GBK,
// nlohmann's dump() as UTF-8. MB/s are counted on the UTF-8 file's size for
// every writer, so they compare time per document.
//
// Paths: 100,000 operations on an object of 10,000 members, half writes of an
// integer and half reads of one, at names spread over the object: ours by
// GBK and by UTF-16 path (SetInt64At / GetInt64), nlohmann by operator[].
//
// After the runs it prints the median of each and our speed as a multiple
// of nlohmann's (CPU time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_common.h"
#include "json/json_document.h"
#include "platform/text.h"
#include "support/test_paths.h"

namespace {

using jdsales::JsonDocument;

struct Corpus {
  std::string name;
  JsonDocument ours;
  nlohmann::json theirs;
  std::size_t bytes = 0;
};

std::vector<Corpus>& AllCorpus() {
  static std::vector<Corpus> corpus = [] {
    std::vector<Corpus> files;
    if (!jdsales::test::SharedDataAvailable()) return files;
    const std::string folder = jdsales::test::SharedDataDir() + "/json/";
    for (const char* name : {"twitter", "citm_catalog", "canada"}) {
      const std::string gbk = jdsales::test::ReadFile(folder + name + ".gbk.json");
      const std::string utf8 = jdsales::test::ReadFile(folder + name + ".json");
      if (gbk.empty() || utf8.empty()) continue;
      Corpus file;
      file.name = name;
      // UTF-16 parsed from the UTF-8 text, so both hold the same strings.
      file.ours.ParseText(jdsales::Utf8ToUtf16(utf8), true);
      file.theirs = nlohmann::json::parse(utf8, nullptr, false);
      file.bytes = utf8.size();
      files.push_back(std::move(file));
    }
    return files;
  }();
  return corpus;
}

enum Writer { kOursUtf16, kOursGbk, kNlohmann };
const char* const kWriterNames[] = {"ours_utf16", "ours_gbk", "nlohmann"};

void Write(benchmark::State& state, Corpus* file, Writer writer) {
  for (auto _ : state) {
    std::size_t size = 0;
    if (writer == kOursUtf16) {
      size = file->ours.ToJsonText(u"").size();
    } else if (writer == kOursGbk) {
      size = file->ours.ToJsonText("").size();
    } else {
      size = file->theirs.dump().size();
    }
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->bytes));
}

constexpr int kMembers = 10000;
constexpr int kOperations = 100000;

std::vector<int> OperationMembers() {
  std::vector<int> members(kOperations);
  for (int i = 0; i < kOperations; ++i) members[i] = static_cast<int>((static_cast<long long>(i) * 7919) % kMembers);
  return members;
}

std::string MemberName(int i) { return "member" + std::to_string(i); }

enum PathUser { kOursGbkPath, kOursUtf16Path, kNlohmannIndex };
const char* const kPathUserNames[] = {"ours_gbk_path", "ours_utf16_path", "nlohmann"};

void Paths(benchmark::State& state, PathUser user) {
  const std::vector<int> members = OperationMembers();
  std::vector<std::string> names;
  std::vector<std::u16string> wideNames;
  for (int i = 0; i < kMembers; ++i) {
    names.push_back(MemberName(i));
    wideNames.push_back(jdsales::Utf8ToUtf16(names.back()));
  }
  JsonDocument ours;
  nlohmann::json theirs = nlohmann::json::object();
  for (int i = 0; i < kMembers; ++i) {
    ours.SetInt64At(names[i], i);
    theirs[names[i]] = i;
  }
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (int op = 0; op < kOperations; op += 2) {
      const int write = members[op];
      const int read = members[op + 1];
      if (user == kOursGbkPath) {
        ours.SetInt64At(names[write], op);
        sum += ours.GetInt64(names[read]);
      } else if (user == kOursUtf16Path) {
        ours.SetInt64At(wideNames[write], op);
        sum += ours.GetInt64(wideNames[read]);
      } else {
        theirs[names[write]] = op;
        sum += theirs[names[read]].get<std::int64_t>();
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kOperations));
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      times_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nWriting out, median CPU time per document (ms) and our speed as a multiple of nlohmann's dump:\n");
    std::printf("%-14s %12s %12s %12s %14s %14s\n", "input", "ours_utf16", "ours_gbk", "nlohmann", "utf16 x n.",
                "gbk x n.");
    for (const Corpus& file : AllCorpus()) {
      const double utf16 = Median(WriteName(file, kOursUtf16));
      const double gbk = Median(WriteName(file, kOursGbk));
      const double theirs = Median(WriteName(file, kNlohmann));
      if (utf16 <= 0 || gbk <= 0) continue;
      std::printf("%-14s %12.3f %12.3f %12.3f %14.2f %14.2f\n", file.name.c_str(), utf16 / 1e3, gbk / 1e3, theirs / 1e3,
                  theirs / utf16, theirs / gbk);
    }
    const double gbkPath = Median(PathName(kOursGbkPath));
    const double utf16Path = Median(PathName(kOursUtf16Path));
    const double theirs = Median(PathName(kNlohmannIndex));
    if (gbkPath > 0 && utf16Path > 0) {
      std::printf(
          "\n%d path writes and reads on a %d-member object, median CPU ms: ours GBK %.2f, ours UTF-16 %.2f, "
          "nlohmann %.2f; ours as a multiple of nlohmann's speed: GBK %.2f, UTF-16 %.2f\n",
          kOperations, kMembers, gbkPath / 1e3, utf16Path / 1e3, theirs / 1e3, theirs / gbkPath, theirs / utf16Path);
    }
  }

  static std::string WriteName(const Corpus& file, Writer writer) {
    return "write_" + file.name + "/" + kWriterNames[writer];
  }
  static std::string PathName(PathUser user) { return std::string("paths/") + kPathUserNames[user]; }

 private:
  double Median(const std::string& name) const { return jdsales::bench::MedianOf(times_, name); }

  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  jdsales::bench::BenchArgs args = jdsales::bench::WithInterleavedRepetitions(argc, argv);
  int count = static_cast<int>(args.argv.size());
  benchmark::Initialize(&count, args.argv.data());
  for (Corpus& file : AllCorpus()) {
    for (Writer writer : {kOursUtf16, kOursGbk, kNlohmann}) {
      benchmark::RegisterBenchmark(RatioReporter::WriteName(file, writer).c_str(), Write, &file, writer)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (PathUser user : {kOursGbkPath, kOursUtf16Path, kNlohmannIndex}) {
    benchmark::RegisterBenchmark(RatioReporter::PathName(user).c_str(), Paths, user)->Unit(benchmark::kMicrosecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
