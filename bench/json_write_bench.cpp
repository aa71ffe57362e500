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
// Copies: PutMemberCopies of an object of n members into an object that
// holds the same n names (each replaces a member in its place), and
// AppendElementCopies of an array of n elements, for n of 10,000, 100,000
// and 1,000,000, beside nlohmann's update() and insert() of the same.
//
// After the runs it prints the median of each and our speed as a multiple
// of nlohmann's (CPU time); for the copies the time per item at each n and
// its growth from the n ten times smaller (1.0 = linear).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_common.h"
#include "json/document/json_document.h"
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
    for (const char* name : {"twitter", "citm_catalog", "canada"}) {
      const std::string utf8 = jdsales::test::ReadDataFile("json/" + std::string(name) + ".json");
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

constexpr int kCopySizes[] = {10000, 100000, 1000000};
enum CopyUser { kOursMembers, kNlohmannMembers, kOursElements, kNlohmannElements };
const char* const kCopyUserNames[] = {"ours_members", "nlohmann_members", "ours_elements", "nlohmann_elements"};

// The target is made afresh for each round, outside the timing; what is timed
// is the copy of `items` members or elements into it.
void Copies(benchmark::State& state, int items, CopyUser user) {
  JsonDocument source;
  nlohmann::json theirs = user == kNlohmannElements ? nlohmann::json::array() : nlohmann::json::object();
  std::string text = user == kOursElements ? "[" : "{";
  for (int i = 0; i < items; ++i) {
    if (i > 0) text += ',';
    if (user == kOursElements) {
      text += std::to_string(i);
    } else {
      text += "\"" + MemberName(i) + "\":" + std::to_string(i);
    }
    if (user == kNlohmannMembers) theirs[MemberName(i)] = i;
    if (user == kNlohmannElements) theirs.push_back(i);
  }
  text += user == kOursElements ? "]" : "}";
  source.ParseText(text);
  for (auto _ : state) {
    state.PauseTiming();
    JsonDocument target;
    nlohmann::json theirTarget;
    if (user == kOursMembers) {
      target.ParseText(text);
      // Times the copies into a tree that exists, as nlohmann's does: a
      // parsed document makes its tree at its first change, a cost the parse
      // benchmark's tree rows show.
      benchmark::DoNotOptimize(target.CountAt(""));
    } else if (user == kOursElements) {
      target.ParseText("[]");
    } else if (user == kNlohmannMembers) {
      theirTarget = theirs;
    } else {
      theirTarget = nlohmann::json::array();
    }
    state.ResumeTiming();
    if (user == kOursMembers) {
      benchmark::DoNotOptimize(target.PutMemberCopies("", source));
    } else if (user == kOursElements) {
      benchmark::DoNotOptimize(target.AppendElementCopies("", source));
    } else if (user == kNlohmannMembers) {
      theirTarget.update(theirs);
    } else {
      theirTarget.insert(theirTarget.end(), theirs.begin(), theirs.end());
    }
    state.PauseTiming();
    // Freeing is not part of the copy.
    target.DropRoot();
    theirTarget = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * items);
}

std::string CopyName(int items, CopyUser user) {
  return "copies_" + std::to_string(items) + "/" + kCopyUserNames[user];
}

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

  void PrintCopies() const {
    std::printf(
        "\nCopies of n members (each replacing one of the same name) or n elements: median CPU ns per\n"
        "item, its growth from the n ten times smaller (1.0 = linear), and ours as a multiple of nlohmann's speed:\n");
    std::printf("%-10s %12s %8s %12s %8s %12s %8s %12s %8s %10s %10s\n", "n", "ours_memb.", "growth", "nl_memb.",
                "growth", "ours_elem.", "growth", "nl_elem.", "growth", "memb. x n", "elem. x n");
    double before[4] = {0, 0, 0, 0};
    for (int items : kCopySizes) {
      double perItem[4];
      std::printf("%-10d", items);
      for (CopyUser user : {kOursMembers, kNlohmannMembers, kOursElements, kNlohmannElements}) {
        perItem[user] = Median(CopyName(items, user)) * 1e3 / items;
        std::printf(" %12.1f %8.2f", perItem[user], before[user] > 0 ? perItem[user] / before[user] : 0.0);
        before[user] = perItem[user];
      }
      std::printf(" %10.2f %10.2f\n", perItem[kOursMembers] > 0 ? perItem[kNlohmannMembers] / perItem[kOursMembers] : 0,
                  perItem[kOursElements] > 0 ? perItem[kNlohmannElements] / perItem[kOursElements] : 0);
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
  for (int items : kCopySizes) {
    for (CopyUser user : {kOursMembers, kNlohmannMembers, kOursElements, kNlohmannElements}) {
      benchmark::RegisterBenchmark(CopyName(items, user).c_str(), Copies, items, user)->Unit(benchmark::kMicrosecond);
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  reporter.PrintCopies();
  benchmark::Shutdown();
  return 0;
}
