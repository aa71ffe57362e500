#include "login/cookie_jar.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "login/timestamp.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

// "D TAB TRUE TAB / TAB FALSE TAB E TAB name TAB value CR LF"
std::string Line(const std::string& name, const std::string& value) {
  return "D\tTRUE\t/\tFALSE\tE\t" + name + "\t" + value + "\r\n";
}

struct JarCase {
  const char* what;
  std::string cookieText;
  std::string jar;
};

TEST(CookieJarText, OneLinePerWellFormedPair) {
  const JarCase cases[] = {
      {"two pairs", "a=1; b=2", Line("a", "1") + Line("b", "2")},
      {"empty text", "", ""},
      {"space after ';' is removed from the name", "a=1;  b=2", Line("a", "1") + Line("b", "2")},
      {"full-width space removed from the name", "\xA1\xA1n a\xA1\xA1m=1", Line("nam", "1")},
      {"a value keeps its own spaces", "a=1 ;b=2", Line("a", "1 ") + Line("b", "2")},
      {"pair ending in '=' is skipped", "a=; b=2", Line("b", "2")},
      {"pair beginning with '=' has an empty name", "=v", Line("", "v")},
      {"only the first value field counts", "k=x=y", Line("k", "x")},
      {"pair without '=' is skipped", "flag; b=2", Line("b", "2")},
      {"empty pairs are skipped", ";;a=1;", Line("a", "1")},
      {"trailing '; ' leaves a pair of one space, skipped", "a=1; ", Line("a", "1")},
      {"GBK value bytes pass unchanged", "n=\xD6\xD0\xCE\xC4", Line("n", "\xD6\xD0\xCE\xC4")},
      {"tab in a value would split the line: skipped", "a=x\ty; b=2", Line("b", "2")},
      {"line break in a value could add a cookie: skipped",
       "a=1\r\n.evil.test\tTRUE\t/\tFALSE\t9999999999\tsid\tstolen; b=2", Line("b", "2")},
      {"tab in a name: skipped", "a\tb=1; c=3", Line("c", "3")},
      {"line feed alone: skipped", "a=1\nb; c=3", Line("c", "3")},
  };
  for (const JarCase& c : cases) {
    std::string jar = MakeCookieJarText("D", c.cookieText, 0);
    // Put the symbolic expiry in so the table stays readable.
    jar = ReplaceAll(jar, "\t0\t", "\tE\t");
    EXPECT_EQ(jar, c.jar) << c.what;
  }
}

TEST(CookieJarText, ExpiryIsTheSameDecimalSecondsOnEveryLine) {
  EXPECT_EQ(MakeCookieJarText(".example.test", "a=1; b=2", 4102444800),
            ".example.test\tTRUE\t/\tFALSE\t4102444800\ta\t1\r\n"
            ".example.test\tTRUE\t/\tFALSE\t4102444800\tb\t2\r\n");
}

class WriteCookieJarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/jdsales-jar-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = std::string(pattern) + "/";
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  std::string folder_;
};

TEST_F(WriteCookieJarTest, WritesPrivateJarExpiringInTwoHours) {
  const std::int64_t before = UnixSeconds(std::chrono::system_clock::now());
  ASSERT_TRUE(WriteCookieJar(".example.test", "sid=s1; pin=m", folder_));
  const std::int64_t after = UnixSeconds(std::chrono::system_clock::now());

  const std::string jar = test::ReadFile(folder_ + "cookies.dat");
  TextList lines = SplitText(jar, "\r\n");
  ASSERT_EQ(lines.size(), 2u) << jar;
  TextList fields = SplitText(lines[0], "\t");
  ASSERT_EQ(fields.size(), 7u);
  const std::int64_t expiry = std::stoll(fields[4]);
  EXPECT_GE(expiry, before + 7200);
  EXPECT_LE(expiry, after + 7200);
  EXPECT_EQ(lines[1], ".example.test\tTRUE\t/\tFALSE\t" + fields[4] + "\tpin\tm");

  struct stat st {};
  ASSERT_EQ(::stat((folder_ + "cookies.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WriteCookieJarTest, EmptyCookieTextLeavesAnEmptyJarNotAMissingOne) {
  test::WriteFile(folder_ + "cookies.dat", "old\tjar\r\n");
  ASSERT_TRUE(WriteCookieJar(".example.test", "", folder_));
  struct stat st {};
  ASSERT_EQ(::stat((folder_ + "cookies.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(WriteCookieJarTest, MissingFolderFailsQuietly) {
  EXPECT_FALSE(WriteCookieJar(".example.test", "a=1", folder_ + "missing/"));
}

TEST(MakeTimestamp, IsUnixTimeWhateverTheLocalZone) {
  using namespace std::chrono;
  const char* zones[] = {"UTC", "Asia/Shanghai", "Europe/Berlin", "America/Los_Angeles"};
  const sys_seconds moment = sys_days{2021y / 8 / 2} + 3h + 35min + 28s;  // 11:35:28 in UTC+8
  for (const char* zone : zones) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(MakeTimestamp(moment + 999ms), "1627875328") << zone;
  }
  ::unsetenv("TZ");
  ::tzset();
}

TEST(MakeTimestamp, KeepsCountingPast2038) {
  using namespace std::chrono;
  EXPECT_EQ(MakeTimestamp(sys_days{2038y / 1 / 19} + 3h + 14min + 8s), "2147483648");
  EXPECT_EQ(MakeTimestamp(sys_days{2100y / 1 / 1}), "4102444800");
}

}  // namespace
}  // namespace jdsales
