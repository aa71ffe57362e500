// Parsing a reply and reading one number: our ParseText + GetInt64
// ("data.totalUV") on the GBK text, conversion to UTF-16 included, against
// nlohmann/json and RapidJSON's UTF-16 DOM doing the same on the UTF-8 text,
// in one run with interleaved rounds. Inputs: a typical reply, the corpus
// files (skipped when absent) and objects of 1,000 to 16,000 members.
//
// After the runs it prints, per input, each parser's MB/s on its own input,
// our speed as a multiple of each peer's (same content, time per document),
// and the memory of each parsed tree per input byte. A parse keeps its
// compact form until a node is needed; "ours_tree" also makes every node
// (CountAt of the root object needs them), to show what building the tree
// costs beside RapidJSON, which always builds its DOM.
//
// Repeated names: objects of n members followed by n more members that all
// repeat the last name (each replaces the one before in its place), for n of
// 1,000, 10,000 and 100,000, by the quick path (plain JSON) and by the
// lenient parser (the same with single quotes), beside nlohmann on the plain
// text. The time per member stays flat as n grows tenfold when the work is
// linear; a table of it is printed after the runs.
//
// Colliding names: a reply of 52,000 members whose names all share one
// KeyHash (the most that fit in a 1 MiB reply), against one of 52,000 names
// of the same length and characters that do not collide, by both of our
// parsers and by nlohmann. Its table gives the time per member and the
// colliding reply's time as a multiple of the distinct one's.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <rapidjson/document.h>
#include <rapidjson/encodings.h>
#include <rapidjson/stringbuffer.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_common.h"
#include "json/document/json_document.h"
#include "json/memory/arena_heap.h"
#include "platform/text.h"
#include "support/test_paths.h"

namespace {

using jdsales::JsonDocument;
using RapidUtf16Document = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>>;

struct Input {
  std::string name;
  std::string gbk;   // ours
  std::string utf8;  // the peers'
};

std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  const std::string reply =
      R"({"code":0,"msg":"成功","success":true,"data":{"totalUV":123456,"tagId":"100023","estimateType":2,)"
      R"("detail":[{"name":"京东自营","uv":1000},{"name":"店铺访客","uv":2345}]},"requestId":"7f3a9c21e0b84d5f"})";
  inputs.push_back({"reply", jdsales::Utf8ToGbk(reply), reply});
  for (const char* name : {"twitter", "citm_catalog", "canada"}) {
    const std::string file = "json/" + std::string(name);
    inputs.push_back(
        {name, jdsales::test::ReadDataFile(file + ".gbk.json"), jdsales::test::ReadDataFile(file + ".json")});
  }
  for (int members : {1000, 4000, 16000}) {
    std::string object = R"({"data":{"totalUV":42})";
    for (int i = 0; i < members; ++i) object += ",\"member" + std::to_string(i) + "\":" + std::to_string(i * 7);
    object += "}";
    inputs.push_back({"object" + std::to_string(members), object, object});
  }
  return inputs;
}

const std::vector<Input>& AllInputs() {
  static const std::vector<Input> inputs = Inputs();
  return inputs;
}

std::int64_t OursOnce(const std::string& gbk) {
  JsonDocument doc;
  doc.ParseText(gbk);
  return doc.GetInt64("data.totalUV");
}

std::int64_t OursTreeOnce(const std::string& gbk) {
  JsonDocument doc;
  doc.ParseText(gbk);
  return doc.CountAt("") + doc.GetInt64("data.totalUV");
}

std::int64_t NlohmannOnce(const std::string& utf8) {
  const nlohmann::json json = nlohmann::json::parse(utf8, nullptr, false);
  const auto data = json.find("data");
  if (data == json.end() || !data->is_object()) return 0;
  const auto uv = data->find("totalUV");
  return uv != data->end() && uv->is_number() ? uv->get<std::int64_t>() : 0;
}

std::int64_t RapidOnce(const std::string& utf8) {
  RapidUtf16Document doc;
  rapidjson::GenericStringStream<rapidjson::UTF8<>> stream(utf8.c_str());
  doc.ParseStream<rapidjson::kParseDefaultFlags, rapidjson::UTF8<>>(stream);
  if (doc.HasParseError() || !doc.IsObject()) return 0;
  const auto data = doc.FindMember(u"data");
  if (data == doc.MemberEnd() || !data->value.IsObject()) return 0;
  const auto uv = data->value.FindMember(u"totalUV");
  return uv != data->value.MemberEnd() && uv->value.IsInt64() ? uv->value.GetInt64() : 0;
}

enum Parser { kOurs, kNlohmann, kRapid, kOursBatch, kOursTree };
const char* const kParserNames[] = {"ours", "nlohmann", "rapidjson_utf16", "ours_one_document", "ours_tree"};

void Run(benchmark::State& state, const Input* input, Parser parser) {
  const std::string& text = parser == kOurs || parser == kOursBatch || parser == kOursTree ? input->gbk : input->utf8;
  if (parser == kOursBatch) {
    // One document parses every reply, as the batch query does.
    JsonDocument doc;
    for (auto _ : state) {
      doc.ParseText(text);
      benchmark::DoNotOptimize(doc.GetInt64("data.totalUV"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    return;
  }
  for (auto _ : state) {
    std::int64_t value = parser == kOurs       ? OursOnce(text)
                         : parser == kOursTree ? OursTreeOnce(text)
                         : parser == kNlohmann ? NlohmannOnce(text)
                                               : RapidOnce(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

constexpr int kRepeatSizes[] = {1000, 10000, 100000};
enum RepeatParser { kRepeatQuick, kRepeatLenient, kRepeatNlohmann };
const char* const kRepeatParserNames[] = {"ours_quick", "ours_lenient", "nlohmann"};

// n members, then n repeats of the last name; quoted with `quote`.
std::string RepeatedNames(int members, char quote) {
  const std::string last = std::string(1, quote) + "m" + std::to_string(members - 1) + quote + ":";
  std::string text = "{";
  for (int i = 0; i < members; ++i) text += std::string(1, quote) + "m" + std::to_string(i) + quote + ":1,";
  for (int i = 0; i < members; ++i) text += last + std::to_string(i) + (i + 1 < members ? "," : "}");
  return text;
}

void RunRepeats(benchmark::State& state, int members, RepeatParser parser) {
  const std::string text = RepeatedNames(members, parser == kRepeatLenient ? '\'' : '"');
  const std::string last = "m" + std::to_string(members - 1);
  for (auto _ : state) {
    if (parser == kRepeatNlohmann) {
      const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
      benchmark::DoNotOptimize(json.size());
    } else {
      // The tree is made (CountAt of the object needs it): the rows weigh the
      // member table's replacing, not only a scan of the parsed form.
      JsonDocument doc;
      doc.ParseText(text);
      benchmark::DoNotOptimize(doc.GetInt64(last) + doc.CountAt(""));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * members * 2);
}

constexpr int kNameMembers = 52000;
enum NameKind { kColliding, kDistinct };
const char* const kNameKindNames[] = {"colliding", "distinct"};

// Five CJK characters a name, so that the colliding reply stays within
// 1 MiB as GBK. Colliding: each character one of nine whose high byte is one
// up and low byte 31 down from the one before, which KeyHash cannot tell
// apart. Distinct: nine characters that it can.
std::string NamesReply(NameKind kind, char quote) {
  std::u16string text = u"{";
  const std::u16string q(1, static_cast<char16_t>(quote));
  for (int i = 0; i < kNameMembers; ++i) {
    std::u16string name;
    for (int unit = 0, n = i; unit < 5; ++unit, n /= 9) {
      name += static_cast<char16_t>(kind == kColliding ? 0x4EFF + (n % 9) * 0xE1 : 0x4E00 + (n % 9) * 7);
    }
    text += (i ? u"," : u"") + q + name + q + u":" + jdsales::Utf8ToUtf16(std::to_string(i % 100));
  }
  return jdsales::Utf16ToUtf8(text + u"}");
}

void RunNames(benchmark::State& state, NameKind kind, RepeatParser parser) {
  const std::string utf8 = NamesReply(kind, parser == kRepeatLenient ? '\'' : '"');
  const std::string gbk = jdsales::Utf8ToGbk(utf8);
  for (auto _ : state) {
    if (parser == kRepeatNlohmann) {
      const nlohmann::json json = nlohmann::json::parse(utf8, nullptr, false);
      benchmark::DoNotOptimize(json.size());
    } else {
      JsonDocument doc;
      doc.ParseText(gbk);
      benchmark::DoNotOptimize(doc.CountAt(""));  // the tree and its hash chains made
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNameMembers);
}

std::string NamesName(NameKind kind, RepeatParser parser) {
  return std::string("names_") + kNameKindNames[kind] + "/" + kRepeatParserNames[parser];
}

std::string RepeatName(int members, RepeatParser parser) {
  return "repeats_" + std::to_string(members) + "/" + kRepeatParserNames[parser];
}

// Live heap bytes (malloc'd, small and mapped) — to weigh the peers' trees.
std::size_t LiveHeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

template <typename Parse>
double PeerTreeBytesPerInputByte(const std::string& text, Parse parse) {
  malloc_trim(0);
  const std::size_t before = LiveHeapBytes();
  auto tree = parse(text);
  const std::size_t after = LiveHeapBytes();
  benchmark::DoNotOptimize(tree);
  return static_cast<double>(after - before) / static_cast<double>(text.size());
}

// Our tree lives on its document's own heap, partly in huge-page mappings
// that malloc does not see: that heap says what it holds from the system.
// With `makeTree`, after every node is made (and the compact form freed).
double OurTreeBytesPerInputByte(const std::string& gbk, bool makeTree) {
  JsonDocument doc;
  doc.ParseText(gbk);
  if (makeTree) benchmark::DoNotOptimize(doc.CountAt(""));
  const jdsales::ArenaHeap* heap = jdsales::ArenaHeap::From(doc.Root()->heap());
  const std::size_t bytes = heap ? heap->footprint() : 0;
  return static_cast<double>(bytes) / static_cast<double>(gbk.size());
}

void ReportMemory() {
  std::printf(
      "\nParsed tree in memory, bytes per input byte (ours: everything its heap holds from the\n"
      "system, as parsed and with every node made; peers: malloc'd bytes live after the parse;\n"
      "each on its own input):\n");
  std::printf("%-14s %10s %10s %10s %16s\n", "input", "ours", "ours_tree", "nlohmann", "rapidjson_utf16");
  for (const Input& input : AllInputs()) {
    const double ours = OurTreeBytesPerInputByte(input.gbk, false);
    const double oursTree = OurTreeBytesPerInputByte(input.gbk, true);
    const double nlohmann = PeerTreeBytesPerInputByte(input.utf8, [](const std::string& utf8) {
      return std::make_unique<nlohmann::json>(nlohmann::json::parse(utf8, nullptr, false));
    });
    const double rapid = PeerTreeBytesPerInputByte(input.utf8, [](const std::string& utf8) {
      auto doc = std::make_unique<RapidUtf16Document>();
      rapidjson::GenericStringStream<rapidjson::UTF8<>> stream(utf8.c_str());
      doc->ParseStream<rapidjson::kParseDefaultFlags, rapidjson::UTF8<>>(stream);
      return doc;
    });
    std::printf("%-14s %10.2f %10.2f %10.2f %16.2f\n", input.name.c_str(), ours, oursTree, nlohmann, rapid);
  }
}

// Collects the time per document of every run, to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || jdsales::bench::StoppedEarly(run)) continue;
      // CPU time: the machines are shared, and wall time picks up the waits.
      times_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
      bytesPerSecond_[run.run_name.function_name].push_back(
          run.counters.count("bytes_per_second") ? static_cast<double>(run.counters.at("bytes_per_second")) : 0.0);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf(
        "\nMedian MB/s on each parser's own input, and our speed as a multiple of each peer's\n"
        "(CPU time per document; \"one doc\" reuses one document for every parse):\n");
    std::printf("%-14s %10s %10s %10s %16s %12s %12s %12s %12s\n", "input", "ours", "one doc", "nlohmann",
                "rapidjson_utf16", "x nlohmann", "x rapidjson", "one doc x n.", "tree x rapid");
    for (const Input& input : AllInputs()) {
      const double ours = Median(times_, Name(input, kOurs));
      const double nlohmann = Median(times_, Name(input, kNlohmann));
      const double rapid = Median(times_, Name(input, kRapid));
      const double batch = Median(times_, Name(input, kOursBatch));
      const double tree = Median(times_, Name(input, kOursTree));
      if (ours <= 0 || batch <= 0 || tree <= 0) continue;
      std::printf(
          "%-14s %10.1f %10.1f %10.1f %16.1f %12.2f %12.2f %12.2f %12.2f\n", input.name.c_str(),
          Median(bytesPerSecond_, Name(input, kOurs)) / 1e6, Median(bytesPerSecond_, Name(input, kOursBatch)) / 1e6,
          Median(bytesPerSecond_, Name(input, kNlohmann)) / 1e6, Median(bytesPerSecond_, Name(input, kRapid)) / 1e6,
          nlohmann / ours, rapid / ours, nlohmann / batch, rapid / tree);
    }
  }

  void PrintRepeats() const {
    std::printf(
        "\nObjects of n members and n repeats of the last name: median CPU ns per member read, and how\n"
        "that grows from the size ten times smaller (1.0 = linear):\n");
    std::printf("%-10s", "n");
    for (const char* name : kRepeatParserNames) std::printf(" %14s %8s", name, "growth");
    std::printf("\n");
    double before[3] = {0, 0, 0};
    for (int members : kRepeatSizes) {
      std::printf("%-10d", members);
      for (RepeatParser parser : {kRepeatQuick, kRepeatLenient, kRepeatNlohmann}) {
        const double perMember = Median(times_, RepeatName(members, parser)) * 1e3 / (2.0 * members);
        std::printf(" %14.1f %8.2f", perMember, before[parser] > 0 ? perMember / before[parser] : 0.0);
        before[parser] = perMember;
      }
      std::printf("\n");
    }
  }

  void PrintNames() const {
    std::printf(
        "\nReplies of %d members, names colliding under KeyHash or not: median CPU ns per member,\n"
        "and the colliding reply's time as a multiple of the distinct one's:\n",
        kNameMembers);
    std::printf("%-14s %12s %12s %10s\n", "parser", "colliding", "distinct", "ratio");
    for (RepeatParser parser : {kRepeatQuick, kRepeatLenient, kRepeatNlohmann}) {
      const double colliding = Median(times_, NamesName(kColliding, parser)) * 1e3 / kNameMembers;
      const double distinct = Median(times_, NamesName(kDistinct, parser)) * 1e3 / kNameMembers;
      if (colliding <= 0 || distinct <= 0) continue;
      std::printf("%-14s %12.1f %12.1f %10.2f\n", kRepeatParserNames[parser], colliding, distinct,
                  colliding / distinct);
    }
  }

  static std::string Name(const Input& input, Parser parser) {
    return std::string("parse_") + input.name + "/" + kParserNames[parser];
  }

 private:
  static double Median(const std::map<std::string, std::vector<double>>& values, const std::string& name) {
    return jdsales::bench::MedianOf(values, name);
  }

  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::vector<double>> bytesPerSecond_;
};

}  // namespace

int main(int argc, char** argv) {
  jdsales::bench::BenchArgs args = jdsales::bench::WithInterleavedRepetitions(argc, argv);
  int count = static_cast<int>(args.argv.size());
  benchmark::Initialize(&count, args.argv.data());
  for (const Input& input : AllInputs()) {
    for (Parser parser : {kOurs, kOursBatch, kOursTree, kNlohmann, kRapid}) {
      benchmark::RegisterBenchmark(RatioReporter::Name(input, parser).c_str(), Run, &input, parser)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (int members : kRepeatSizes) {
    for (RepeatParser parser : {kRepeatQuick, kRepeatLenient, kRepeatNlohmann}) {
      benchmark::RegisterBenchmark(RepeatName(members, parser).c_str(), RunRepeats, members, parser)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (NameKind kind : {kColliding, kDistinct}) {
    for (RepeatParser parser : {kRepeatQuick, kRepeatLenient, kRepeatNlohmann}) {
      benchmark::RegisterBenchmark(NamesName(kind, parser).c_str(), RunNames, kind, parser)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  reporter.PrintRepeats();
  reporter.PrintNames();
  ReportMemory();
  benchmark::Shutdown();
  return 0;
}
