// Reading a file piece by piece under a cap: a file the user names may be a
// link, the pieces put together are the file, the reader may stop early, and
// a file that grows past the cap after it was checked is refused all the same.
#include "platform/bounded_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

// Joins the pieces that Read hands on, without asking it to stop, and leaves Read's result in
// `status`. The count in `pieces` is added to and not reset, so the caller starts it at 0.
std::string ReadAll(BoundedFile& file, SavedFileStatus& status, std::size_t* pieces = nullptr) {
  std::string bytes;
  status = file.Read([&](std::string_view piece) {
    bytes.append(piece);
    if (pieces) ++*pieces;
    return true;
  });
  return bytes;
}

TEST(BoundedFileTest, AUserNamedLinkIsFollowedAndTheProgramsOwnIsNot) {
  test::TempFolder folder;
  test::WriteFile(folder.File("lines.txt"), "100\n200\n");
  ASSERT_EQ(::symlink(folder.File("lines.txt").c_str(), folder.File("link").c_str()), 0);
  ASSERT_EQ(::symlink(folder.File("nowhere").c_str(), folder.File("dangling").c_str()), 0);

  BoundedFile followed(folder.File("link"), 1024, BoundedFile::Links::kFollow);
  ASSERT_EQ(followed.status(), SavedFileStatus::kRead);
  SavedFileStatus status;
  EXPECT_EQ(ReadAll(followed, status), "100\n200\n");
  EXPECT_EQ(status, SavedFileStatus::kRead);

  EXPECT_EQ(BoundedFile(folder.File("link"), 1024, BoundedFile::Links::kRefuse).status(),
            SavedFileStatus::kNotARegularFile);
  // The link itself exists, but following it ends at a name that does not, so this counts as
  // missing and not as the wrong kind of file.
  const BoundedFile dangling(folder.File("dangling"), 1024, BoundedFile::Links::kFollow);
  EXPECT_EQ(dangling.status(), SavedFileStatus::kMissing);
  EXPECT_EQ(dangling.systemError(), ENOENT);
}

TEST(BoundedFileTest, PiecesMakeUpTheFileAndTheReaderMayStopEarly) {
  test::TempFolder folder;
  std::string content;
  // Counting lines make the content differ along its length, so a lost, repeated or swapped piece
  // shows in the comparison.
  for (int i = 0; content.size() < 200'000; ++i) content += std::to_string(i) + "\n";
  test::WriteFile(folder.File("big"), content);

  // The cap equals the file's size: a file exactly at the cap is still read.
  BoundedFile whole(folder.File("big"), content.size(), BoundedFile::Links::kFollow);
  SavedFileStatus status;
  std::size_t pieces = 0;
  EXPECT_EQ(ReadAll(whole, status, &pieces), content);
  EXPECT_EQ(status, SavedFileStatus::kRead);
  EXPECT_GT(pieces, 1u);

  BoundedFile first(folder.File("big"), content.size(), BoundedFile::Links::kFollow);
  std::size_t calls = 0;
  // The first call makes the count 1, and 1 < 1 is false, so the reader stops at the first piece.
  // Stopping early is still kRead, not a failure.
  EXPECT_EQ(first.Read([&](std::string_view) { return ++calls < 1; }), SavedFileStatus::kRead);
  EXPECT_EQ(calls, 1u);
}

TEST(BoundedFileTest, AFileThatGrowsPastTheCapAfterTheCheckIsRefused) {
  test::TempFolder folder;
  test::WriteFile(folder.File("growing"), std::string(100, 'x'));
  BoundedFile file(folder.File("growing"), 1000, BoundedFile::Links::kFollow);
  ASSERT_EQ(file.status(), SavedFileStatus::kRead);
  // The file had 100 bytes when it was checked and has 2100 now, over the cap of 1000. The unnamed
  // stream closes at the end of this statement, so the bytes are written before Read starts.
  std::ofstream(folder.File("growing"), std::ios::app) << std::string(2000, 'y');

  std::size_t handedOn = 0;
  EXPECT_EQ(file.Read([&](std::string_view piece) {
    handedOn += piece.size();
    return true;
  }),
            SavedFileStatus::kTooLarge);
  // Pieces may be handed on before the refusal, but together they stay within the cap.
  EXPECT_LE(handedOn, 1000u);
}

}  // namespace
}  // namespace jdsales
