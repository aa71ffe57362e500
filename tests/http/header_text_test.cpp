/*
 * Checks the helpers that shape a request before it is sent: splitting and capitalising header
 * lines, filling in default headers, Base64, method names by index and the conversion of timeout
 * seconds. Most tests are tables of inputs and exact outputs. Where defaults and normalisation are
 * tested together, the defaults are added first and the whole text is normalised afterwards.
 * Several inputs hold double-byte characters whose second byte equals an ASCII letter, because
 * scanning has to go by character and not by byte.
 */
#include "http/header_text.h"

#include <gtest/gtest.h>

#include <climits>

#include "http/base64.h"
#include "http/web_request.h"

namespace jdsales {
namespace {

const std::string kZhong = "\xD6\xD0";  // GBK double-byte character
const std::string kDefaultAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Splitting at the first colon keeps later ones, such as that of a port, in the value. A line
// without a colon gives two empty texts, while ":value" has an empty name but keeps its value, so
// an empty name alone does not mean that the colon was missing.
TEST(HeaderLine, NameAndValueSplitAtTheFirstColonAndAreTrimmed) {
  struct Case {
    std::string line, name, value;
  } cases[] = {
      {"Accept: */*", "Accept", "*/*"},
      {"  Referer :  https://x.test:8443/a  ", "Referer", "https://x.test:8443/a"},
      {"no colon here", "", ""},
      {":value", "", "value"},
      {"Name:", "Name", ""},
      {"X-Tab:\tv\t", "X-Tab", "\tv\t"},  // only spaces are trimmed
      {"X" + kZhong + ": " + kZhong, "X" + kZhong, kZhong},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeaderLineName(c.line), c.name) << c.line;
    EXPECT_EQ(HeaderLineValue(c.line), c.value) << c.line;
  }
}

TEST(CapitaliseFirst, OnlyALeadingLowerCaseAsciiLetterChanges) {
  EXPECT_EQ(CapitaliseFirst("accept"), "Accept");
  EXPECT_EQ(CapitaliseFirst("Accept"), "Accept");
  EXPECT_EQ(CapitaliseFirst("1a"), "1a");
  EXPECT_EQ(CapitaliseFirst(""), "");
  EXPECT_EQ(CapitaliseFirst(kZhong), kZhong);
}

// The first letter of the name and each letter after a '-' is raised; the others keep their case,
// so "content-TYPE" becomes "Content-TYPE". Blank lines have no colon and vanish too, together
// with a trailing line break.
TEST(NormaliseHeaderText, CapitalisesNamePartsAndDropsLinesWithoutColon) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"user-agent: x", "User-Agent: x"},
      {"sec-ch-ua-mobile: ?0\r\njtzs-version: 1.0.8", "Sec-Ch-Ua-Mobile: ?0\r\nJtzs-Version: 1.0.8"},
      {"content-TYPE: a-b:c-d", "Content-TYPE: a-b:c-d"},  // the value keeps its case and colons
      {" accept: x", " accept: x"},                        // a leading space stays, nothing after it changes
      {"a: 1\r\n\r\nno colon\r\nb: 2\r\n", "A: 1\r\nB: 2"},
      {"no colon at all", ""},
      {"", ""},
      // A trail byte that equals 'a' or '-' is part of its character.
      {"x\x81"
       "a-b: 1",
       "X\x81"
       "a-B: 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseHeaderText(c.in), c.out) << c.in;
}

TEST(AddDefaultHeaders, AppendsWhatIsMissingInTheFixedOrder) {
  const std::string url = "https://a.example.test/p";
  // The result is normalised before comparing, so these cases fix the lines and their order, not
  // how AddDefaultHeaders joins them.
  EXPECT_EQ(NormaliseHeaderText(AddDefaultHeaders("", url, false)),
            "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n" + kDefaultAgent);
  EXPECT_EQ(NormaliseHeaderText(AddDefaultHeaders("", url, true)),
            "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n" + kDefaultAgent +
                "\r\nContent-Type: application/x-www-form-urlencoded");
  // Present names, in any letter case, are not added twice.
  EXPECT_EQ(NormaliseHeaderText(AddDefaultHeaders("accept: text/html\r\nUSER-AGENT: me", url, false)),
            "Accept: text/html\r\nUSER-AGENT: me\r\nReferer: " + url + "\r\nAccept-Language: zh-cn");
  // The key is searched anywhere, so "Accept-Language:" does not hide a
  // missing "Accept:", but "X-Accept:" does.
  EXPECT_EQ(AddDefaultHeaders("Accept-Language: en\r\nX-Referer: 1\r\nUser-Agent: u\r\nX-Accept: 1", url, false),
            "Accept-Language: en\r\nX-Referer: 1\r\nUser-Agent: u\r\nX-Accept: 1");
  // A key whose first letter is the trail byte of a double-byte character
  // is not there.
  EXPECT_EQ(AddDefaultHeaders("X: \x81"
                              "accept:\r\nX\x81"
                              "REFERER:\r\nAccept-LANGUAGE: a\r\nuser-agent: u",
                              url, false),
            "X: \x81"
            "accept:\r\nX\x81"
            "REFERER:\r\nAccept-LANGUAGE: a\r\nuser-agent: u\r\nAccept: */*"
            "\r\nReferer: " +
                url);
  // The caller's lower-case content-type counts as present, so true adds no second one. Nothing is
  // normalised here, which is why the name keeps its case.
  EXPECT_EQ(AddDefaultHeaders("content-type: application/json", url, true),
            "content-type: application/json\r\nAccept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n" +
                kDefaultAgent);
}

// One byte left over after the groups of three gives "==", two give "=". The last case has a zero
// byte and bytes above 7F: 00 FF FE splits into the six-bit values 0, 15, 63 and 62, which are
// "AP/+".
TEST(Base64Encode, MatchesTheRfcVectors) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"user:", "dXNlcjo="},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
}

TEST(MethodName, IndexesOutsideTheTableMeanGet) {
  const char* expected[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(MethodName(i), expected[i]);
  // Both neighbours of the valid range 0 to 7 are tried, as well as values far outside it.
  for (int i : {-1, 8, -100, 1000}) EXPECT_EQ(MethodName(i), "GET") << i;
}

}  // namespace
}  // namespace jdsales

namespace jdsales {
namespace {

// Zero and negative numbers mean 15 s, except -1, which gives no value at all. Products too large
// for an int are capped: 2147483 s is 2147483000 ms and still fits, 2147484 s would not and
// becomes INT_MAX.
TEST(PhaseTimeoutMs, MapsSecondsToTheValueForEveryPhase) {
  struct Case {
    int seconds;
    std::optional<int> ms;
  } cases[] = {
      {0, 15000},  {-5, 15000},        {-2, 15000},           {INT_MIN, 15000},   {1, 1000},
      {30, 30000}, {-1, std::nullopt}, {2147483, 2147483000}, {2147484, INT_MAX}, {INT_MAX, INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(PhaseTimeoutMs(c.seconds), c.ms) << c.seconds;
}

}  // namespace
}  // namespace jdsales
