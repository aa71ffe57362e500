#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace jdsales {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/jdsales-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    DIR* dir = ::opendir(folder_.c_str());
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
    return names;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  std::string folder_;
};

TEST_F(FilesTest, WritesExactBytesPrivatelyAndLeavesNoTemporary) {
  const std::string path = folder_ + "/cookie_shop.ini";
  const std::string cases[] = {std::string("a=1; b=2"), std::string(), std::string("x\0y\r\n", 5)};
  for (const std::string& bytes : cases) {
    ASSERT_TRUE(WriteFileAtomically(path, bytes));
    EXPECT_EQ(test::ReadFile(path), bytes);
    EXPECT_EQ(ReadWholeFile(path), bytes);
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Entries(), std::set<std::string>{"cookie_shop.ini"});
  }
}

TEST_F(FilesTest, ReplacingAWorldReadableFileMakesItPrivate) {
  const std::string path = folder_ + "/cookies.dat";
  test::WriteFile(path, "old content that is longer than the new one");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "new"));
  EXPECT_EQ(test::ReadFile(path), "new");
  EXPECT_EQ(Mode(path), 0600u);
}

TEST_F(FilesTest, FailedWriteKeepsOldFileAndLeavesNothingBehind) {
  EXPECT_FALSE(WriteFileAtomically(folder_ + "/missing/cookie_shop.ini", "a=1"));
  EXPECT_TRUE(Entries().empty());
  EXPECT_FALSE(WriteFileAtomically("", "a=1"));
}

TEST_F(FilesTest, ReadingAMissingFileGivesNothing) { EXPECT_EQ(ReadWholeFile(folder_ + "/absent"), ""); }

TEST_F(FilesTest, MakePrivateFolderMakesParentsWithMode0700) {
  const std::string path = folder_ + "/share/jdsales/";
  ASSERT_TRUE(MakePrivateFolder(path));
  EXPECT_EQ(Mode(folder_ + "/share"), 0700u);
  EXPECT_EQ(Mode(path), 0700u);
  EXPECT_TRUE(MakePrivateFolder(path));  // existing: still fine
  test::WriteFile(folder_ + "/file", "x");
  EXPECT_FALSE(MakePrivateFolder(folder_ + "/file"));
}

}  // namespace
}  // namespace jdsales
