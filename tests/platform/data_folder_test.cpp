// Where both programs keep their files: the XDG Base Directory rule, and the
// folder found through this process's environment.
#include "platform/data_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace jdsales {
namespace {

TEST(DataFolderPathFor, FollowsTheXdgBaseDirectoryRule) {
  struct Case {
    const char* xdgDataHome;
    const char* home;
    const char* accountHome;
    const char* path;
  };
  const Case cases[] = {
      {"/x/share", "/home/u", "/home/acct", "/x/share/jdsales/"},
      {"/x/share/", "/home/u", "", "/x/share/jdsales/"},
      // A relative or empty XDG_DATA_HOME is ignored, as the rules say.
      {"rel/share", "/home/u", "/home/acct", "/home/u/.local/share/jdsales/"},
      {"./share", "/home/u", "", "/home/u/.local/share/jdsales/"},
      {"", "/home/u", "", "/home/u/.local/share/jdsales/"},
      {nullptr, "/home/u", "", "/home/u/.local/share/jdsales/"},
      // A HOME that names no folder of its own gives way to the account's.
      {nullptr, "rel", "/home/acct", "/home/acct/.local/share/jdsales/"},
      {"rel/share", nullptr, "/home/acct", "/home/acct/.local/share/jdsales/"},
      {nullptr, "", "/home/acct", "/home/acct/.local/share/jdsales/"},
      {"/", "/home/u", "", "/jdsales/"},
      {nullptr, "/", "", "/.local/share/jdsales/"},
      // Nothing usable: no folder rather than one below the working folder.
      {"rel", "rel", "", ""},
      {nullptr, nullptr, "relative", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdgDataHome ? c.xdgDataHome : "(unset)") + " | " + (c.home ? c.home : "(unset)") +
                 " | " + c.accountHome);
    EXPECT_EQ(DataFolderPathFor(c.xdgDataHome, c.home, c.accountHome), c.path);
  }
}

TEST(DataFilePath, NamesNoFileWithoutAFolder) {
  EXPECT_EQ(DataFilePath("/d/jdsales/", kSavedLoginFileName), "/d/jdsales/cookie_shop.ini");
  EXPECT_EQ(DataFilePath("/d/jdsales/", kHistoryFileName), "/d/jdsales/history.sqlite");
  EXPECT_EQ(DataFilePath("", kHistoryFileName), "");
}

// The environment is this process's: each case sets it, and the test program
// starts no threads that read it.
class FindDataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/jdsales-data-folder-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(::chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    ::chdir("/");
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  std::string root_;
};

TEST_F(FindDataFolderTest, ARelativeXdgDataHomeLeadsToTheHomeFolder) {
  ::setenv("HOME", root_.c_str(), 1);
  ::setenv("XDG_DATA_HOME", "rel/share", 1);
  const DataFolder folder = FindDataFolder();
  EXPECT_TRUE(folder.check.ok());
  EXPECT_EQ(folder.path, root_ + "/.local/share/jdsales/");
  EXPECT_EQ(Mode(root_ + "/.local/share/jdsales"), 0700u);
  // Nothing was made below the working folder.
  EXPECT_EQ(Mode(root_ + "/rel"), 0u);
}

TEST_F(FindDataFolderTest, AnAbsoluteXdgDataHomeIsUsedAndTheFolderMadePrivate) {
  ::setenv("HOME", (root_ + "/home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  ASSERT_EQ(::mkdir((root_ + "/data").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((root_ + "/data/jdsales").c_str(), 0755), 0);
  const DataFolder folder = FindDataFolder();
  EXPECT_TRUE(folder.check.ok());
  EXPECT_EQ(folder.path, root_ + "/data/jdsales/");
  EXPECT_EQ(Mode(root_ + "/data/jdsales"), 0700u);
  EXPECT_EQ(Mode(root_ + "/home"), 0u);
}

TEST_F(FindDataFolderTest, AFolderThatCannotBeUsedIsNoFolderWithTheReason) {
  ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  ASSERT_EQ(::mkdir((root_ + "/data").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(root_.c_str(), (root_ + "/data/jdsales").c_str()), 0);
  const DataFolder folder = FindDataFolder();
  EXPECT_EQ(folder.path, "");
  EXPECT_EQ(folder.looked, root_ + "/data/jdsales/");
  EXPECT_EQ(folder.check.problem, FolderProblem::kSymbolicLink);
}

}  // namespace
}  // namespace jdsales
