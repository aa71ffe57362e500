/*
 * Checks how a cookie string such as "a=1; b=2" becomes a tab-separated cookie jar, how recorded
 * attributes are written and read back, which hosts count as the store's, and how a time becomes
 * Unix seconds. The text tests pass in a fixed current time, so expiries can be compared exactly.
 * The file tests go through WriteCookieJar, which takes no time argument, so the expiry is
 * bracketed between two clock readings. Each file test works in its own temporary folder, made
 * before it and removed after it.
 */
#include "login/cookie_jar.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "login/timestamp.h"
#include "support/test_paths.h"

namespace jdsales {
namespace {

// A pair with no recorded attributes: the whole domain, Secure, two hours.
// ".d TAB TRUE TAB / TAB TRUE TAB E TAB name TAB value CR LF"
std::string Line(const std::string& name, const std::string& value) {
  // E holds the place of the expiry. The test below swaps the real number for it before comparing.
  return ".d\tTRUE\t/\tTRUE\tE\t" + name + "\t" + value + "\r\n";
}

// A cookie without an expiry of its own lasts 7200 seconds, so it ends at 1000 + 7200 = 8200, the
// number seen in the expected jars.
constexpr std::int64_t kNow = 1000;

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
      {"split at the first '=' only", "k=x=y", Line("k", "x=y")},
      {"a base64 value keeps its padding", "tok=YWJj==", Line("tok", "YWJj==")},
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
    // An empty attribute list makes every pair take the defaults, and ".d" becomes the domain of
    // each line. The replacement below includes the tabs on both sides, so it touches only a whole
    // field equal to 8200.
    std::string jar = MakeCookieJarText(".d", c.cookieText, {}, kNow);
    // Put the symbolic expiry in so the table stays readable.
    jar = ReplaceAll(jar, "\t8200\t", "\tE\t");
    EXPECT_EQ(jar, c.jar) << c.what;
  }
}

TEST(CookieJarText, RecordedAttributesAreWrittenBack) {
  // The record gets no value, because values come from the cookie text. A record supplies only the
  // attributes for the pair of the same name.
  auto record = [](std::string name, std::string domain, std::string path, bool secure, bool httpOnly,
                   std::int64_t expires) {
    CookieRecord r;
    r.name = std::move(name);
    r.domain = std::move(domain);
    r.path = std::move(path);
    r.secure = secure;
    r.httpOnly = httpOnly;
    r.expires = expires;
    return r;
  };
  const std::vector<CookieRecord> attributes = {
      record("sid", ".example.test", "/", true, true, 0),              // session cookie, HttpOnly
      record("pin", "shop.example.test", "/app", false, false, 5000),  // host-only, own expiry
      record("old", ".example.test", "/", true, false, 999),           // expired before now
      record("evil", ".other.test", "/", false, false, 0),             // not the store's: ignored
      record("dup", ".example.test", "/a", true, false, 0),
      record("dup", ".example.test", "/b", true, false, 0),
  };
  // "old" is dropped because 999 lies before 1000, while "pin" keeps its 5000 and gets FALSE in
  // the second field for being host-only. The record for "evil" is ignored, yet its pair is still
  // written with the defaults, as is "new", which has no record. The two "dup" pairs take the two
  // "dup" records in order, /a and then /b. The #HttpOnly_ prefix is how curl's cookie files mark
  // such a cookie.
  EXPECT_EQ(MakeCookieJarText(".example.test", "sid=s; pin=m; old=o; evil=e; dup=1; dup=2; new=n", attributes, kNow),
            "#HttpOnly_.example.test\tTRUE\t/\tTRUE\t8200\tsid\ts\r\n"
            "shop.example.test\tFALSE\t/app\tFALSE\t5000\tpin\tm\r\n"
            ".example.test\tTRUE\t/\tTRUE\t8200\tevil\te\r\n"
            ".example.test\tTRUE\t/a\tTRUE\t8200\tdup\t1\r\n"
            ".example.test\tTRUE\t/b\tTRUE\t8200\tdup\t2\r\n"
            ".example.test\tTRUE\t/\tTRUE\t8200\tnew\tn\r\n");
}

TEST(CookieAttributesText, ReadsBackWhatItWritesAndSkipsBrokenLines) {
  CookieRecord a;
  a.name = "sid";
  a.domain = ".example.test";
  a.httpOnly = true;
  // This is larger than 2147483647, so the round trip also proves that the expiry is not cut to 32
  // bits.
  a.expires = 4102444800;
  // The second record sets path and secure but leaves the expiry alone, the reverse of the first,
  // so both default and explicit fields make the round trip.
  CookieRecord b;
  b.name = "pin";
  b.domain = "shop.example.test";
  b.path = "/x";
  b.secure = false;
  const Text text = MakeCookieAttributesText({a, b});
  EXPECT_EQ(ParseCookieAttributesText(text), (std::vector<CookieRecord>{a, b}));
  // The first line has too few fields, the "x" line has a flag of 2 where only 0 or 1 fits, and
  // the "y" line has a negative expiry. Each is skipped by itself, and the good lines between them
  // survive.
  const Text broken = "short\tline\n" + text + "x\t.d\t/\t2\t0\t0\ny\t.d\t/\t1\t0\t-5\n";
  EXPECT_EQ(ParseCookieAttributesText(broken), (std::vector<CookieRecord>{a, b}));
}

TEST(CookieDomain, MatchesTheDomainAndHostsUnderItOnly) {
  // The leading dot and letter case make no difference. A host must equal the domain or end in a
  // dot followed by it, so "notexample.test" fails although its last letters match.
  const std::pair<const char*, bool> cases[] = {
      {".example.test", true},
      {"example.test", true},
      {"shop.example.test", true},
      {".Shop.Example.TEST", true},
      {"notexample.test", false},
      {"example.test.evil", false},
      {"test", false},
      {"", false},
  };
  for (const auto& [domain, inside] : cases) EXPECT_EQ(IsInCookieDomain(domain, ".example.test"), inside) << domain;
}

class WriteCookieJarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/jdsales-jar-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array. A
    // fatal failure here keeps the test body from running.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The tests append file names directly to this string, so it must end in a slash.
    folder_ = std::string(pattern) + "/";
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  std::string folder_;
};

TEST_F(WriteCookieJarTest, WritesPrivateJarWithSessionCookiesExpiringInTwoHours) {
  // The expiry must fall between before + 7200 and after + 7200, which holds however long the
  // write takes.
  const std::int64_t before = UnixSeconds(std::chrono::system_clock::now());
  ASSERT_TRUE(WriteCookieJar(".example.test", "sid=s1; pin=m", folder_));
  const std::int64_t after = UnixSeconds(std::chrono::system_clock::now());

  const std::string jar = test::ReadFile(folder_ + "cookies.dat");
  TextList lines = SplitText(jar, "\r\n");
  // Two lines from a text that ends in CR LF also show that the last line end adds no empty item.
  // The size is asserted first because the items are indexed below.
  ASSERT_EQ(lines.size(), 2u) << jar;
  TextList fields = SplitText(lines[0], "\t");
  ASSERT_EQ(fields.size(), 7u);
  const std::int64_t expiry = std::stoll(fields[4]);
  EXPECT_GE(expiry, before + 7200);
  EXPECT_LE(expiry, after + 7200);
  // Reusing the first line's expiry requires both session cookies to end at the same second.
  EXPECT_EQ(lines[1], ".example.test\tTRUE\t/\tTRUE\t" + fields[4] + "\tpin\tm");

  struct stat st {};
  ASSERT_EQ(::stat((folder_ + "cookies.dat").c_str(), &st), 0);
  // The mask removes the file type bits. Only the owner may read or write the jar, since it holds
  // login cookies.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WriteCookieJarTest, EmptyCookieTextLeavesAnEmptyJarNotAMissingOne) {
  // With an old jar already there, a size of 0 proves that it was emptied and not just left alone.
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
  // The date is 18841 days after the epoch, or 1627862400 seconds, and the time adds 12928, which
  // gives 1627875328.
  const sys_seconds moment = sys_days{2021y / 8 / 2} + 3h + 35min + 28s;  // 11:35:28 in UTC+8
  for (const char* zone : zones) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    // The extra 999 ms must be cut off, as rounding would give a number one higher. TZ takes
    // effect through tzset and is shared by the whole process, so it is cleared after the loop.
    EXPECT_EQ(MakeTimestamp(moment + 999ms), "1627875328") << zone;
  }
  ::unsetenv("TZ");
  ::tzset();
}

TEST(MakeTimestamp, KeepsCountingPast2038) {
  using namespace std::chrono;
  // 03:14:07 is the last second a signed 32-bit counter can hold, so one second later gives
  // 2147483648.
  EXPECT_EQ(MakeTimestamp(sys_days{2038y / 1 / 19} + 3h + 14min + 8s), "2147483648");
  EXPECT_EQ(MakeTimestamp(sys_days{2100y / 1 / 1}), "4102444800");
}

}  // namespace
}  // namespace jdsales
