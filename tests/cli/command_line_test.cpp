#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jdsales::cli {
namespace {

TEST(CommandLineTest, ReadsEachCommandWithItsArguments) {
  struct Case {
    std::vector<std::string> args;
    CommandKind kind;
    std::vector<std::string> inputs = {};
    std::string batchFile = {};
    std::string exportPath = {};
    ExportFormat format = ExportFormat::kCsv;
    int jobs = kDefaultJobs;
  };
  const Case cases[] = {
      {{"--help"}, CommandKind::kHelp},
      {{"--version"}, CommandKind::kVersion},
      {{"batch", "--help"}, CommandKind::kHelp},
      {{"query", "1", "-h"}, CommandKind::kHelp},
      {{"query", "1", "https://item.jd.com/2.html"}, CommandKind::kQuery, {"1", "https://item.jd.com/2.html"}},
      // After "--" a leading dash is an input, and "-" alone never is an option.
      {{"query", "--", "-5", "--help"}, CommandKind::kQuery, {"-5", "--help"}},
      {{"query", "-"}, CommandKind::kQuery, {"-"}},
      {{"batch", "in.txt"}, CommandKind::kBatch, {}, "in.txt"},
      {{"batch", "in.txt", "--csv", "out.csv"}, CommandKind::kBatch, {}, "in.txt", "out.csv"},
      {{"batch", "--xlsx", "out.xlsx", "in.txt"}, CommandKind::kBatch, {}, "in.txt", "out.xlsx", ExportFormat::kXlsx},
      {{"batch", "--csv", "out", "--", "-in.txt"}, CommandKind::kBatch, {}, "-in.txt", "out"},
      // A file whose name starts with a dash, spelled as a path; a name
      // with neither ending is taken as given.
      {{"batch", "in.txt", "--csv", "./-out.csv"}, CommandKind::kBatch, {}, "in.txt", "./-out.csv"},
      {{"batch", "in.txt", "--xlsx", "out.txt"}, CommandKind::kBatch, {}, "in.txt", "out.txt", ExportFormat::kXlsx},
      {{"batch", "in.txt", "--csv", "out.csv.xlsx.csv"}, CommandKind::kBatch, {}, "in.txt", "out.csv.xlsx.csv"},
      {{"watch"}, CommandKind::kWatch},
      // --jobs in each of its spellings, anywhere among the options; the last one counts.
      {{"query", "-j", "8", "1"}, CommandKind::kQuery, {"1"}, {}, {}, ExportFormat::kCsv, 8},
      {{"query", "1", "-j16"}, CommandKind::kQuery, {"1"}, {}, {}, ExportFormat::kCsv, 16},
      {{"query", "--", "-j", "1"}, CommandKind::kQuery, {"-j", "1"}},
      {{"batch", "in.txt", "--jobs", "1", "--csv", "o"}, CommandKind::kBatch, {}, "in.txt", "o", ExportFormat::kCsv, 1},
      {{"batch", "--jobs=3", "in.txt", "-j", "2"}, CommandKind::kBatch, {}, "in.txt", {}, ExportFormat::kCsv, 2},
      {{"watch", "--jobs", "12"}, CommandKind::kWatch, {}, {}, {}, ExportFormat::kCsv, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->kind, c.kind);
    EXPECT_EQ(parsed.command->inputs, c.inputs);
    EXPECT_EQ(parsed.command->batchFile, c.batchFile);
    EXPECT_EQ(parsed.command->exportPath, c.exportPath);
    EXPECT_EQ(parsed.command->jobs, c.jobs);
    if (!c.exportPath.empty()) {
      EXPECT_EQ(parsed.command->exportFormat, c.format);
    }
  }
}

TEST(CommandLineTest, RefusesWrongCommandLinesWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* reasonPart;
  };
  const Case cases[] = {
      {{}, "no command"},
      {{"fetch"}, "unknown command: fetch"},
      {{"--verbose"}, "unknown option: --verbose"},
      {{"query"}, "at least one"},
      {{"query", "1", "--csv", "out.csv"}, "unknown option for query: --csv"},
      {{"batch"}, "needs a file"},
      {{"batch", "a.txt", "b.txt"}, "one file"},
      {{"batch", "a.txt", "--csv"}, "--csv needs a file name"},
      {{"batch", "a.txt", "--csv", "a.csv", "--xlsx", "a.xlsx"}, "only one of"},
      {{"batch", "a.txt", "--json", "a.json"}, "unknown option for batch"},
      {{"watch", "111"}, "no arguments"},
      {{"query", "1", "-j"}, "-j needs a number from 1 to 16"},
      {{"batch", "a.txt", "--jobs"}, "--jobs needs a number"},
      {{"query", "-j", "0", "1"}, "from 1 to 16, not '0'"},
      {{"query", "-j", "17", "1"}, "not '17'"},
      {{"query", "-j", "-3", "1"}, "not '-3'"},
      {{"batch", "a.txt", "--jobs=4x"}, "not '4x'"},
      {{"batch", "a.txt", "--jobs="}, "not ''"},
      {{"watch", "-j", "99999999999999999999"}, "not '99999999999999999999'"},
      {{"watch", "-jfour"}, "not 'four'"},
      {{"--version", "extra"}, "--version takes no arguments"},
      // An option where the export's file name belongs is a slip.
      {{"batch", "a.txt", "--csv", "--xlsx", "b.xlsx"}, "--csv needs a file name, not the option --xlsx"},
      {{"batch", "a.txt", "--xlsx", "-j", "2"}, "--xlsx needs a file name, not the option -j"},
      // A file named for the other format.
      {{"batch", "a.txt", "--xlsx", "out.csv"}, "use --csv out.csv"},
      {{"batch", "a.txt", "--xlsx", "dir/OUT.CSV"}, "use --csv dir/OUT.CSV"},
      {{"batch", "a.txt", "--csv", "out.Xlsx"}, "use --xlsx out.Xlsx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    EXPECT_FALSE(parsed.command);
    EXPECT_NE(parsed.error.find(c.reasonPart), std::string::npos) << parsed.error;
  }
}

}  // namespace
}  // namespace jdsales::cli
