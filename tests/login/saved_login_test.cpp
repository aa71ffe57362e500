/*
 * Checks that ReadSavedLogin strips trailing line breaks from the saved cookie text and tells an
 * empty file from a missing one.
 */
#include "login/saved_login.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/test_paths.h"

namespace jdsales {
namespace {

TEST(ReadSavedLogin, DropsTheLineBreaksAtTheEndAndNothingElse) {
  char pattern[] = "/tmp/jdsales-saved-login-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string file = std::string(pattern) + "/" + kSavedLoginFileName;
  struct Case {
    std::string bytes;
    std::string cookieText;
  };
  // "a=1; b=2\n\r\n\n" loses all four trailing bytes, while a break between two pairs stays. A
  // trailing blank or tab also stops the trimming.
  const Case cases[] = {
      {"a=1; b=2", "a=1; b=2"},
      {"a=1; b=2\n", "a=1; b=2"},
      {"a=1; b=2\r\n", "a=1; b=2"},
      {"a=1; b=2\n\r\n\n", "a=1; b=2"},
      // Only line breaks: blanks and other bytes are the text's own.
      {"a=1; b=2 \n", "a=1; b=2 "},
      {"a=1; b=2\t", "a=1; b=2\t"},
      {"a=1\nb=2\n", "a=1\nb=2"},
      {"\r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The trace prints the bytes with escapes, so line breaks are visible in a failure message.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    test::WriteFile(file, c.bytes);
    const SavedLogin login = ReadSavedLogin(file);
    EXPECT_EQ(login.status, SavedFileStatus::kRead);
    EXPECT_EQ(login.cookieText, c.cookieText);
  }
  ::unlink(file.c_str());
  // The file has just been deleted, so the status must change to kMissing, whereas the empty file
  // above counted as read.
  EXPECT_EQ(ReadSavedLogin(file).status, SavedFileStatus::kMissing);
  std::system((std::string("rm -rf ") + pattern).c_str());
}

}  // namespace
}  // namespace jdsales
