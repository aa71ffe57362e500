/*
 * Exercises file and folder handling on the real file system, inside a temporary folder made anew
 * for each test. The tests write files and read them back, then set up links, a fifo, oversized
 * files, leftovers and unsuitable folders to see which are refused. They look beyond return
 * values: permission bits and the folder's listing show that files come out private and that a
 * write, finished or failed, leaves nothing extra.
 */
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

  // Lists the names directly in the test folder, whatever their kind, without going into
  // subfolders. Hidden names are included, so a leftover temporary that starts with a dot is seen
  // as well.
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
  // Follows links and keeps the set-id and sticky bits along with the permissions, so a comparison
  // with 0600 also shows that none of those is set. A missing path fails the test and gives 0.
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  std::string folder_;
};

TEST_F(FilesTest, WritesExactBytesPrivatelyAndLeavesNoTemporary) {
  const std::string path = folder_ + "/cookie_shop.ini";
  // The explicit length 5 carries the string past its zero byte: x, zero, y, carriage return,
  // newline. The empty case must still leave a file, and from the second case on the write
  // replaces an existing one.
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
  // The old content is longer on purpose: writing over it in place without cutting it would leave
  // its tail behind the new bytes.
  test::WriteFile(path, "old content that is longer than the new one");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "new"));
  EXPECT_EQ(test::ReadFile(path), "new");
  EXPECT_EQ(Mode(path), 0600u);
}

TEST_F(FilesTest, FailedWriteKeepsOldFileAndLeavesNothingBehind) {
  // The parent folder does not exist and the write must not make it, so the listing stays empty:
  // no folder and no temporary.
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
  // A regular file already has this name, so no folder can be made there.
  EXPECT_FALSE(MakePrivateFolder(folder_ + "/file"));
}

TEST_F(FilesTest, SavedFilesAreReadOnlyAsSmallRegularFiles) {
  const std::string file = folder_ + "/cookie_shop.ini";
  test::WriteFile(file, "sid=1");
  const std::string elsewhere = folder_ + "/elsewhere";
  // The content differs from the real file's, so a link that was followed would show up in the
  // bytes as well as in the status.
  test::WriteFile(elsewhere, "sid=planted");
  ASSERT_EQ(::symlink(elsewhere.c_str(), (folder_ + "/link").c_str()), 0);
  ASSERT_EQ(::mkfifo((folder_ + "/fifo").c_str(), 0600), 0);  // would block a plain open
  // One byte over the limit of 1024 used below, next to a file exactly at it: the limit itself is
  // still allowed.
  test::WriteFile(folder_ + "/big", std::string(1025, 'x'));
  test::WriteFile(folder_ + "/limit", std::string(1024, 'x'));
  struct Case {
    const char* name;
    SavedFileStatus status;
    std::string bytes;
  } cases[] = {
      {"cookie_shop.ini", SavedFileStatus::kRead, "sid=1"},
      {"limit", SavedFileStatus::kRead, std::string(1024, 'x')},
      {"big", SavedFileStatus::kTooLarge, ""},
      {"link", SavedFileStatus::kNotARegularFile, ""},
      {"fifo", SavedFileStatus::kNotARegularFile, ""},
      {"", SavedFileStatus::kNotARegularFile, ""},  // the folder itself
      {"absent", SavedFileStatus::kMissing, ""},
  };
  for (const Case& c : cases) {
    SavedFile read = ReadSavedFile(folder_ + "/" + c.name, 1024);
    EXPECT_EQ(read.status, c.status) << c.name;
    EXPECT_EQ(read.bytes, c.bytes) << c.name;
  }
}

TEST_F(FilesTest, StaleTemporariesOfOurFilesAreRemovedAndNothingElse) {
  // Part files of ours go at once, however fresh; "<name>.XXXXXX" is how
  // earlier versions named their temporaries.
  for (const char* name : {"cookie_shop.ini", "cookie_shop.ini.a1B2c3", "cookies.dat.XyZ789", "cookie_shop.ini.bak",
                           "cookie_shop.ini.a1B2c3d", "notes.txt.a1B2c3", ".cookie_shop.ini.0123456789abcdef.part",
                           ".notes.txt.0123456789abcdef.part"})
    test::WriteFile(folder_ + "/" + name, "x");
  // The name fits the old pattern, with six characters after the dot, but it is a folder and has
  // to stay.
  ASSERT_EQ(::mkdir((folder_ + "/cookies.dat.Folder").c_str(), 0700), 0);
  // Three names go: the two with a six-character ending on a listed name, and the .part file of
  // cookie_shop.ini. An ending of three characters (bak) or seven (a1B2c3d) does not match, and
  // notes.txt is not in the list, so neither of its leftovers is touched.
  RemoveStaleTemporaries(folder_ + "/", {"cookie_shop.ini", "cookies.dat"});
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"cookie_shop.ini", "cookie_shop.ini.bak", "cookie_shop.ini.a1B2c3d",
                                   "notes.txt.a1B2c3", "cookies.dat.Folder", ".notes.txt.0123456789abcdef.part"}));
}

TEST_F(FilesTest, DataFolderMustBeARealPrivateFolderOfThisUser) {
  // Made with its parents, mode 0700.
  EXPECT_EQ(PreparePrivateFolder(folder_ + "/share/jdsales/").problem, FolderProblem::kNone);
  EXPECT_EQ(Mode(folder_ + "/share/jdsales"), 0700u);
  // An existing loose folder is tightened.
  ASSERT_EQ(::chmod((folder_ + "/share/jdsales").c_str(), 0777), 0);
  EXPECT_EQ(PreparePrivateFolder(folder_ + "/share/jdsales/").problem, FolderProblem::kNone);
  EXPECT_EQ(Mode(folder_ + "/share/jdsales"), 0700u);
  // A link is never followed, even to a good folder; a file is not a folder.
  ASSERT_EQ(::symlink((folder_ + "/share/jdsales").c_str(), (folder_ + "/link").c_str()), 0);
  // The trailing slash would make a plain lookup go through the link to its target, so the link
  // has to be noticed in spite of it.
  EXPECT_EQ(PreparePrivateFolder(folder_ + "/link/").problem, FolderProblem::kSymbolicLink);
  test::WriteFile(folder_ + "/file", "x");
  EXPECT_EQ(PreparePrivateFolder(folder_ + "/file/").problem, FolderProblem::kNotAFolder);
  // A file above it: its parents cannot be made, and errno says why.
  const FolderCheck below = PreparePrivateFolder(folder_ + "/file/share/jdsales/");
  EXPECT_EQ(below.problem, FolderProblem::kCannotMakeParents);
  EXPECT_EQ(below.systemError, ENOTDIR);
  EXPECT_EQ(PreparePrivateFolder("").problem, FolderProblem::kNoPath);
  // Giving a folder to another user takes root's rights, so this case is tried only when the tests
  // run as root.
  if (::geteuid() == 0) {
    ASSERT_EQ(::mkdir((folder_ + "/theirs").c_str(), 0755), 0);
    ASSERT_EQ(::chown((folder_ + "/theirs").c_str(), 54321, 54321), 0);
    EXPECT_EQ(PreparePrivateFolder(folder_ + "/theirs/").problem, FolderProblem::kOtherUser);
    EXPECT_EQ(Mode(folder_ + "/theirs"), 0755u);  // left as it was
  }
}

}  // namespace
}  // namespace jdsales
