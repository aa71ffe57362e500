// The built jdsales-cli as a child process: what only the real binary shows.
// Each run has DISPLAY and WAYLAND_DISPLAY unset and a private data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "export/read_back.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

struct ChildRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Arguments are passed to the shell in single quotes; they hold none. The
// program runs in the home folder, with XDG_DATA_HOME as given.
ChildRun RunProgram(const test::ScratchFolder& home, const std::string& args, const std::string& xdgDataHome) {
  const std::string out = home / "stdout";
  const std::string err = home / "stderr";
  const std::string command = "cd '" + home.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home.path() +
                              "' XDG_DATA_HOME='" + xdgDataHome + "' '" JDSALES_CLI_PROGRAM "' " + args + " >'" + out +
                              "' 2>'" + err + "' </dev/null";
  const int raw = std::system(command.c_str());
  ChildRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = test::ReadFile(out);
  run.err = test::ReadFile(err);
  return run;
}

ChildRun RunProgram(const test::ScratchFolder& home, const std::string& args) {
  return RunProgram(home, args, home / "data");
}

TEST(ProgramTest, NeedsNoWindowLibraries) {
  FILE* pipe = ::popen(JDSALES_READELF " -d '" JDSALES_CLI_PROGRAM "'", "r");
  ASSERT_NE(pipe, nullptr);
  std::string dynamic;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) dynamic.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0);
  ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
  for (const char* library : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libX11", "libwayland"})
    EXPECT_EQ(dynamic.find(library), std::string::npos) << library << " in\n" << dynamic;
}

TEST(ProgramTest, AnswersHelpVersionAndWrongCommandLinesWithoutADisplay) {
  test::ScratchFolder home;
  const ChildRun version = RunProgram(home, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "jdsales-cli " JDSALES_EXPECTED_VERSION "\n");

  const ChildRun help = RunProgram(home, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("jdsales-cli batch [-j N] FILE [--csv OUT | --xlsx OUT]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("130 stopped by Ctrl+C"), std::string::npos) << help.out;
  // Chinese first, for the sellers it is written for; the English after it.
  EXPECT_TRUE(help.out.starts_with("用法：jdsales-cli query")) << help.out;
  EXPECT_LT(help.out.find("130 被Ctrl+C停止"), help.out.find("Usage: jdsales-cli query")) << help.out;
  EXPECT_EQ(help.err, "");

  for (const char* wrong :
       {"", "fetch 1", "query", "batch a.txt --pdf b.pdf", "watch now", "query -j 0 1", "batch a.txt --jobs 17",
        "--version extra", "batch a.txt --csv --xlsx", "batch a.txt --xlsx x.csv", "batch a.txt --csv X.XLSX"}) {
    SCOPED_TRACE(wrong);
    const ChildRun run = RunProgram(home, wrong);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("jdsales-cli --help"), std::string::npos) << run.err;
  }
  // None of these needed the data folder, so none was made.
  EXPECT_EQ(test::FolderEntries(home.path()), (std::set<std::string>{"stdout", "stderr"}));
}

TEST(ProgramTest, WithoutASavedLoginSaysToLogInAndExitsWithThree) {
  test::ScratchFolder home;
  const ChildRun run = RunProgram(home, "query 100012043978");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("no login is saved: open jdsales, log in"), std::string::npos) << run.err;
  // The data folder is found through XDG_DATA_HOME and made private.
  struct stat info {};
  ASSERT_EQ(::stat((home / "data/jdsales").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The window program finds its folder by the same rule (tests/app); a
// relative XDG_DATA_HOME, which the XDG rules say to ignore, must not send
// this program to another login.
TEST(ProgramTest, IgnoresARelativeXdgDataHomeAsTheWindowProgramDoes) {
  test::ScratchFolder home;
  const std::string data = home / ".local/share/jdsales";
  ASSERT_EQ(::mkdir((home / ".local").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((home / ".local/share").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
  test::WriteFile(data + "/cookie_shop.ini", "thor=SESSION42");
  // `watch` with an empty watch list reads the login and the history and
  // sends nothing.
  const ChildRun run = RunProgram(home, "watch", "rel/share");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("no products are watched"), std::string::npos) << run.err;
  struct stat info {};
  EXPECT_EQ(::stat((data + "/history.sqlite").c_str(), &info), 0);
  EXPECT_EQ(test::FolderEntries(home.path()), (std::set<std::string>{".local", "stdout", "stderr"}));
}

}  // namespace
}  // namespace jdsales
