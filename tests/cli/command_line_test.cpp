/*
 * Checks what ParseCommandLine makes of argument lists. An accepted line must give a filled
 * `command` with the expected fields; a refused one must leave `command` empty and put a telling
 * phrase into `error`. The first and last tests, and the threshold part of the middle one, walk
 * tables of cases, so a new case there is one more row. The tests share no state and can run in
 * any order.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jdsales::cli {
namespace {

TEST(CommandLineTest, ReadsEachCommandWithItsArguments) {
  struct Case {
    // The program's own name is left out: the first element is already the command or a global
    // option.
    std::vector<std::string> args;
    CommandKind kind;
    // From here on the fields have defaults, so a row ends at the last one it needs. They are
    // filled by position: the `-j 8` row has to write {} twice and a format to reach `jobs`.
    std::vector<std::string> inputs = {};
    std::string batchFile = {};
    std::string exportPath = {};
    ExportFormat format = ExportFormat::kCsv;
    int jobs = kDefaultJobs;
  };
  // Help wins over a command already begun: `query 1 -h` is kHelp and expects no inputs. `batch
  // --jobs=3 in.txt -j 2` gives the batch file in.txt, no export path and 2 jobs, the later value
  // replacing 3. In `query -- -j 1` the -j is an input, so jobs stays at kDefaultJobs.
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
    // This has to be an ASSERT: the lines below dereference `command`, so the test must stop here
    // when it is empty.
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->kind, c.kind);
    EXPECT_EQ(parsed.command->inputs, c.inputs);
    EXPECT_EQ(parsed.command->batchFile, c.batchFile);
    EXPECT_EQ(parsed.command->exportPath, c.exportPath);
    EXPECT_EQ(parsed.command->jobs, c.jobs);
    // Rows without an export path carry kCsv only as a default, so the parser's format is not held
    // against it.
    if (!c.exportPath.empty()) {
      EXPECT_EQ(parsed.command->exportFormat, c.format);
    }
  }
}

// One result variable serves unrelated commands, so after each parse an ASSERT comes first, before
// fields of the new `command` are read.
TEST(CommandLineTest, ReadsTheWatchScheduleAndAlertCommands) {
  ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>{"watch", "--notify", "-j", "8"});
  ASSERT_TRUE(parsed.command) << parsed.error;
  EXPECT_EQ(parsed.command->kind, CommandKind::kWatch);
  EXPECT_TRUE(parsed.command->notify);
  EXPECT_EQ(parsed.command->jobs, 8);

  parsed = ParseCommandLine(std::vector<std::string>{"watch", "remove", "--", "-1", "https://item.jd.com/2.html"});
  ASSERT_TRUE(parsed.command) << parsed.error;
  EXPECT_EQ(parsed.command->kind, CommandKind::kWatchRemove);
  EXPECT_EQ(parsed.command->inputs, (std::vector<std::string>{"-1", "https://item.jd.com/2.html"}));

  parsed = ParseCommandLine(std::vector<std::string>{"schedule", "every", "6h"});
  ASSERT_TRUE(parsed.command) << parsed.error;
  // The whole Schedule is compared: besides the 6 taken from `6h`, the two middle fields must be
  // 0.
  EXPECT_EQ(parsed.command->schedule, (schedule::Schedule{schedule::Repeat::kEveryHours, 0, 0, 6}));
  parsed = ParseCommandLine(std::vector<std::string>{"schedule", "status"});
  ASSERT_TRUE(parsed.command) << parsed.error;
  EXPECT_TRUE(parsed.command->showSchedule);

  // An empty `sku` means that none was named, and `percent` is 0 where no number is given. `12.5%`
  // must come back as 12.5 without its sign. 1 and 10000 are the two ends of the accepted range.
  const struct {
    std::vector<std::string> args;
    SettingAction action;
    double percent;
    std::string sku;
  } thresholds[] = {
      {{"alert", "threshold"}, SettingAction::kShow, 0, ""},
      {{"alert", "threshold", "30"}, SettingAction::kSet, 30, ""},
      {{"alert", "threshold", "12.5%", "100012043978"}, SettingAction::kSet, 12.5, "100012043978"},
      {{"alert", "threshold", "1"}, SettingAction::kSet, 1, ""},
      {{"alert", "threshold", "10000"}, SettingAction::kSet, 10000, ""},
      {{"alert", "threshold", "default", "7"}, SettingAction::kUseDefault, 0, "7"},
  };
  for (const auto& c : thresholds) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    parsed = ParseCommandLine(c.args);
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->kind, CommandKind::kAlertThreshold);
    EXPECT_EQ(parsed.command->action, c.action);
    // Exact comparison of doubles holds here because 12.5 and whole numbers have exact binary
    // forms.
    EXPECT_EQ(parsed.command->percent, c.percent);
    EXPECT_EQ(parsed.command->sku, c.sku);
  }

  // The option stands before the address, in its `=` spelling; the refusal table has it after the
  // address with a separate value.
  parsed = ParseCommandLine(
      std::vector<std::string>{"alert", "webhook", "--format=msg_type", "https://open.example/hook/abc"});
  ASSERT_TRUE(parsed.command) << parsed.error;
  EXPECT_EQ(parsed.command->action, SettingAction::kSet);
  EXPECT_EQ(parsed.command->webhook,
            (watch::WebhookSetting{"https://open.example/hook/abc", watch::WebhookFormat::kMsgType}));
  parsed = ParseCommandLine(std::vector<std::string>{"alert", "webhook", "off"});
  ASSERT_TRUE(parsed.command) << parsed.error;
  EXPECT_EQ(parsed.command->action, SettingAction::kOff);
}

TEST(CommandLineTest, RefusesWrongCommandLinesWithAReason) {
  struct Case {
    std::vector<std::string> args;
    // A fragment that tells this refusal from others, so the rest of the message can be reworded
    // freely. Fragments such as `not '17'` also require the message to quote what was typed.
    const char* reasonPart;
  };
  // 5h is refused because 5 does not divide 24, while 6h above does. After -j the next argument is
  // its value even with a leading dash, hence `not '-3'`, whereas --csv turns an option down in
  // that place. The long row of nines is too big for 64 bits and must be refused like 17, not wrap
  // around. OUT.CSV and out.Xlsx need the ending matched in either case.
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
      {{"watch", "111"}, "not '111'"},
      {{"watch", "add"}, "needs at least one SKU"},
      {{"watch", "list", "x"}, "watch list takes no arguments"},
      {{"schedule"}, "daily HH:MM, every Nh, off, status"},
      {{"schedule", "weekly"}, "daily HH:MM, every Nh, off, status"},
      {{"schedule", "daily", "8.30"}, "HH:MM"},
      {{"schedule", "every", "5h"}, "divides a day"},
      {{"schedule", "off", "now"}, "one of"},
      {{"alert"}, "threshold, webhook or list"},
      {{"alert", "threshold", "0"}, "from 1 to 10000, not '0'"},
      {{"alert", "threshold", "default"}, "needs the SKU"},
      {{"alert", "threshold", "5", "1", "2"}, "at most one SKU"},
      {{"alert", "webhook", "http://bot.example/send"}, "must start with https://"},
      {{"alert", "webhook", "https://bot.example/send?key=a b"}, "spaces"},
      {{"alert", "webhook", "https://bot.example/", "--format", "json"}, "msgtype or msg_type, not 'json'"},
      {{"alert", "list", "all"}, "alert list takes no arguments"},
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
    // EXPECT is enough, as `command` is not read afterwards, and the remaining rows still run
    // after a failure.
    EXPECT_FALSE(parsed.command);
    EXPECT_NE(parsed.error.find(c.reasonPart), std::string::npos) << parsed.error;
  }
}

}  // namespace
}  // namespace jdsales::cli
