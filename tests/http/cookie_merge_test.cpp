#include "http/cookie_merge.h"

#include <gtest/gtest.h>

#include <random>

#include "http/cookie_merge_reference.h"
#include "http/set_cookie.h"

namespace jdsales {
namespace {

TEST(MergeCookies, ReceivedPairsFirstThenOldOnesTheReplyDidNotSet) {
  struct Case {
    std::string old, received, merged;
  } cases[] = {
      {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1"},
      {"a=1; b=2", "b=deleted", "a=1"},
      {"x=deleted; y=1", "", "y=1"},
      {"a=1; a=2", "", "a=1"},
      {"a=1; a=2", "a=3", "a=3"},
      {"", "a=1; a=1", "a=1"},
      {"", "a=1; a=2", "a=1; a=2"},
      {"A=1", "a=2", "a=2; A=1"},
      {"a=1;", "", "a=1"},
      {"a=1;b=2", "b=3", "b=3; a=1;b=2"},
      {"", "", ""},
      {"a=1; ; b=2", "", "a=1; ; b=2"},
      {"a=1 ; b=2", "", "a=1 ; b=2"},
      {"  a=1; b=2  ", "c=3;", "c=3; a=1; b=2"},
      {"sid=old; e=5", "a=1; sid=deleted; d=4", "a=1; d=4; e=5"},
      {"flag; a=1", "flag", "flag; a=1"},  // a pair without '=' is its own name
      {"a=1", "b=x=y", "b=x=y; a=1"},      // further '=' stay in the pair
      {" a = 1; b=2", "a=9", "a=9; b=2"},  // names are trimmed for comparison
  };
  for (const auto& c : cases) {
    Text cookies = c.old;
    EXPECT_EQ(MergeCookies(cookies, c.received), c.merged) << c.old << " + " << c.received;
    EXPECT_EQ(cookies, c.merged);
  }
}

// The merge keeps the results, and their order, of the first quadratic one
// on lists built to hit its corners: repeated names and pairs, deletion
// markers, empty pairs, ';' without a space, spaces around names, GBK
// characters whose trail byte is ';' or '='.
TEST(MergeCookies, SameResultsAsTheQuadraticMerge) {
  const std::vector<std::string> pieces = {"a=1", "a=2",  "b=1",     " a =3", "b=deleted", "c",  "",         "a=1",
                                           "d=;", "e=1;", "\x81;=1", "\x81=", "f=x=y",     "  ", "a=deleted"};
  const std::vector<std::string> joints = {"; ", "; ", "; ", ";", " ; "};
  std::mt19937 random(3);
  auto list = [&] {
    std::string text;
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) {
      if (i) text += joints[random() % joints.size()];
      text += pieces[random() % pieces.size()];
    }
    if (random() % 4 == 0) text += ";";
    return text;
  };
  for (int i = 0; i < 3000; ++i) {
    Text cookies = list();
    const Text received = list();
    const Text expected = test::QuadraticMergeCookies(cookies, received);
    const Text before = cookies;
    ASSERT_EQ(MergeCookies(cookies, received), expected) << "[" << before << "] + [" << received << "]";
  }
}

TEST(CookieListHelpers, NameLookupAndDuplicates) {
  EXPECT_EQ(CookieName(" a = 1 "), "a");
  EXPECT_EQ(CookieName("flag "), "flag");
  EXPECT_EQ(CookieName("=v"), "");
  EXPECT_TRUE(HasCookieName({"x=1", " a =2"}, "a"));
  EXPECT_FALSE(HasCookieName({"A=1"}, "a"));
  EXPECT_FALSE(HasCookieName({}, ""));
  EXPECT_EQ(IndexOfText({"a", "b", "b"}, "b"), 2);
  EXPECT_EQ(IndexOfText({"a"}, "A"), -1);
  EXPECT_EQ(IndexOfText({"", "a"}, ""), 1);
  EXPECT_EQ(RemoveDuplicateItems("a; b; a; ; ", "; "), "a; b; ");
  EXPECT_EQ(RemoveDuplicateItems("x|y|x|z", "|"), "x|y|z");
  EXPECT_EQ(RemoveDuplicateItems("", "; "), "");
}

TEST(CollectSetCookies, TakesThePairOfExactSetCookieLines) {
  struct Case {
    std::string headers, received;
  } cases[] = {
      {"Content-Type: text/html\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=2", "a=1; b=2"},
      {"Set-Cookie: sid=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT", "sid=deleted"},
      {"set-cookie: a=1\r\nSET-COOKIE: b=2; Path=/", ""},  // other letter case is not collected
      {"Set-Cookie:a=1; Path=/", ""},                      // no space after the colon
      {"Content-Type: text/html", ""},
      {"", ""},
      {"Set-Cookie:  spaced=1 ; Path=/\r\n\r\nSet-Cookie: last=2", "spaced=1; last=2"},
      {"Set-Cookie: ;Path=/\r\nSet-Cookie: c=3", "; c=3"},  // an empty pair is still listed
      {"Set-Cookie: v=a:b; HttpOnly", "v=a:b"},
      // Without ';' the whole line, minus "Set-Cookie:" in any case, is the pair.
      {"Set-Cookie: x=set-cookie:1", "x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(CollectSetCookies(c.headers), c.received) << c.headers;
}

}  // namespace
}  // namespace jdsales
