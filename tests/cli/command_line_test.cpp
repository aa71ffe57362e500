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
      {{"watch"}, CommandKind::kWatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->kind, c.kind);
    EXPECT_EQ(parsed.command->inputs, c.inputs);
    EXPECT_EQ(parsed.command->batchFile, c.batchFile);
    EXPECT_EQ(parsed.command->exportPath, c.exportPath);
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
