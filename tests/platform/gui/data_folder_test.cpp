#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/gui/desktop.h"

namespace jdsales {
namespace {

TEST(UserDataFolder, IsAPrivateJdsalesFolderInTheUserDataDir) {
  char pattern[] = "/tmp/jdsales-xdg-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  ::setenv("XDG_DATA_HOME", (std::string(pattern) + "/share").c_str(), 1);
  // GLib reads the variable once per process; this test owns its process.
  const std::string folder = UserDataFolder().path;
  EXPECT_EQ(folder, std::string(pattern) + "/share/jdsales/");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::system((std::string("rm -rf ") + pattern).c_str());
}

}  // namespace
}  // namespace jdsales
