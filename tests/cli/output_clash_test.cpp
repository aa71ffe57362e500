// A batch export named as the batch file itself, under whatever name, or
// into the data folder, is refused before anything is read or sent, and the
// input and the folder's files are left as they were.
#include "cli/output_clash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "export/read_back.h"
#include "platform/data_folder.h"
#include "support/test_paths.h"

namespace jdsales::cli {
namespace {

const std::string kLines = "100012043978\n100008348542\n";

class OutputClashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = folder_ / "in.txt";
    test::WriteFile(input_, kLines);
    ASSERT_EQ(::mkdir((folder_ / "sub").c_str(), 0700), 0);
    ASSERT_EQ(::link(input_.c_str(), (folder_ / "hard.csv").c_str()), 0);
    ASSERT_EQ(::symlink(input_.c_str(), (folder_ / "soft.csv").c_str()), 0);
    test::WriteFile(folder_ / "other.csv", "an older export\n");
  }

  test::ScratchFolder folder_;
  std::string input_;
};

TEST_F(OutputClashTest, TheSameFileUnderAnyNameIsTheInput) {
  ASSERT_EQ(::chdir(folder_.path().c_str()), 0);
  const std::vector<std::string> sameFile = {input_,     folder_ / "./in.txt", folder_ / "sub/../in.txt", "in.txt",
                                             "./in.txt", folder_ / "hard.csv", folder_ / "soft.csv"};
  for (const std::string& output : sameFile) {
    SCOPED_TRACE(output);
    EXPECT_NE(OutputOverwritesInput(input_, output), "");
    EXPECT_NE(OutputOverwritesInput("in.txt", output), "");
  }
  for (const std::string& output : {folder_ / "other.csv", folder_ / "new.csv", std::string()}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(OutputOverwritesInput(input_, output), "");
  }
  ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(OutputClashTest, ABatchExportOverItsInputIsAUsageErrorThatKeepsTheInput) {
  for (const char* option : {"--csv", "--xlsx"}) {
    for (const std::string& output : {folder_ / "sub/../in.txt", folder_ / "hard.csv", folder_ / "soft.csv"}) {
      SCOPED_TRACE(std::string(option) + " " + output);
      std::ostringstream out;
      std::ostringstream err;
      CliEnvironment env;
      env.settings = DefaultSettings();
      // No data folder: a run that got past the check would end for want of
      // a login (exit 3), not as a usage error.
      env.dataFolderProblem = "not given to this test";
      env.out = &out;
      env.err = &err;
      const std::vector<std::string> args = {"batch", input_, option, output};
      EXPECT_EQ(RunCli(args, env), kUsageError);
      EXPECT_EQ(out.str(), "");
      // A workbook named .csv is refused on the command line already.
      if (option == std::string("--xlsx") && output.ends_with(".csv")) {
        EXPECT_EQ(err.str(), "jdsales-cli: --xlsx writes an Excel workbook, not a .csv file: use --csv " + output +
                                 ", or a name ending in .xlsx\nTry 'jdsales-cli --help'.\n");
      } else {
        EXPECT_EQ(err.str(), "jdsales-cli: the output file " + output + " is the batch file " + input_ +
                                 " itself; writing the results there would destroy the input: give another output "
                                 "name\n");
      }
      EXPECT_EQ(test::ReadFile(input_), kLines);
    }
  }
  EXPECT_EQ(test::FolderEntries(folder_.path()),
            (std::set<std::string>{"in.txt", "sub", "hard.csv", "soft.csv", "other.csv"}));
}

// The export is renamed over the file it names: over the history, which this
// run's own store and other programs hold open, every figure would be gone.
TEST_F(OutputClashTest, ABatchExportOverTheProgramsOwnFilesIsAUsageErrorThatKeepsThem) {
  const std::string data = folder_ / "data";
  ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
  const std::string history = DataFilePath(data + "/", kHistoryFileName);
  const std::string login = DataFilePath(data + "/", kSavedLoginFileName);
  test::WriteFile(history, "the history");
  test::WriteFile(login, "thor=1");
  const struct {
    std::string output;
    const char* file;
  } cases[] = {
      {history, kHistoryFileName},
      {folder_ / "sub/../data/cookie_shop.ini", kSavedLoginFileName},
      {data + "/history.sqlite-wal", kHistoryFileName},
      {data + "/history.sqlite.damaged-20261218T095726Z", kHistoryFileName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::ostringstream out;
    std::ostringstream err;
    CliEnvironment env;
    env.settings = DefaultSettings();
    env.dataFolder = data + "/";
    env.out = &out;
    env.err = &err;
    const std::vector<std::string> args = {"batch", input_, "--csv", c.output};
    EXPECT_EQ(RunCli(args, env), kUsageError);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "jdsales-cli: the output file " + c.output + " would replace " + c.file +
                             " in the data folder " + data + "/, where the history and the login are kept: give " +
                             "another name\n");
  }
  EXPECT_EQ(test::ReadFile(history), "the history");
  EXPECT_EQ(test::ReadFile(login), "thor=1");
  EXPECT_EQ(test::FolderEntries(data), (std::set<std::string>{kHistoryFileName, kSavedLoginFileName}));
  // Another name in the data folder, or the same name elsewhere, is no clash.
  EXPECT_EQ(OutputInDataFolder(data + "/", data + "/results.csv"), "");
  EXPECT_EQ(OutputInDataFolder(data + "/", folder_ / "history.sqlite"), "");
  EXPECT_EQ(OutputInDataFolder("", history), "");
}

}  // namespace
}  // namespace jdsales::cli
