/*
 * Pins down how a list of name and value pairs turns into header lines, query text and JSON, and
 * how lookup, replacement and removal treat repeated, empty and differently cased names. Each test
 * fills its own list, entry by entry or by splitting a query, then reads it back as text or as
 * separate name and value lists, so order is checked along with content. Text is kept as the GBK
 * bytes it came in unless an entry is added with the UTF-8 flag.
 */
#include "http/header_list.h"

#include <gtest/gtest.h>

namespace jdsales {
namespace {

// One character in both encodings: D6 D0 in GBK is E4 B8 AD in UTF-8.
const std::string kZhongGbk = "\xD6\xD0";
const std::string kZhongUtf8 = "\xE4\xB8\xAD";

TEST(HeaderList, EmptyListForms) {
  HeaderList list;
  EXPECT_EQ(list.ToHeaderText(), "");
  EXPECT_EQ(list.ToQueryText(), "");
  EXPECT_EQ(list.ToJsonText(), "{}");
}

TEST(HeaderList, EstimateHeadersBecomeLinesInAddedOrder) {
  HeaderList list;
  list.AddHeader("accept", "application/json, text/plain, */*");
  EXPECT_EQ(list.ToHeaderText(), "accept: application/json, text/plain, */*");
  list.AddHeader("accept-encoding", "gzip, deflate, br");
  list.AddHeader("sec-ch-ua-mobile", "?0");
  EXPECT_EQ(list.ToHeaderText(),
            "accept: application/json, text/plain, */*\r\naccept-encoding: gzip, deflate, br\r\nsec-ch-ua-mobile: ?0");
  // With true the values are percent-encoded and a space becomes '+', but the ": " and the line
  // breaks between entries stay literal.
  EXPECT_EQ(list.ToHeaderText(true),
            "accept: application%2Fjson%2C+text%2Fplain%2C+*%2F*\r\naccept-encoding: gzip%2C+deflate%2C+br\r\n"
            "sec-ch-ua-mobile: %3F0");
}

TEST(HeaderList, RepeatedNamesAndCaseSensitiveLookup) {
  HeaderList list;
  list.AddHeader("accept", "1");
  list.AddHeader("accept", "2");
  list.AddHeader("", "empty name");
  // A lookup returns the first of several equal names and compares letter case. A missing name
  // gives empty text, so it cannot be told from an entry whose value is empty.
  EXPECT_EQ(list.GetValue("accept"), "1");
  EXPECT_EQ(list.GetValue("Accept"), "");
  EXPECT_EQ(list.GetValue(""), "empty name");
  EXPECT_EQ(list.ToHeaderText(), "accept: 1\r\naccept: 2\r\n: empty name");

  // Remove takes out one entry per call, the first match, so the accept with value 2 survives.
  list.Remove("accept");
  EXPECT_EQ(list.ToHeaderText(), "accept: 2\r\n: empty name");
  list.Remove("missing");
  EXPECT_EQ(list.size(), 2u);

  list.SetValue("accept", "3");  // replaces in place
  list.SetValue("Accept", "4");  // another name: appended
  EXPECT_EQ(list.ToQueryText(), "accept=3&=empty name&Accept=4");

  // The leftover "stale" must be gone afterwards: GetNames replaces what its argument held and
  // does not append.
  TextList names{"stale"}, values;
  list.GetNames(names);
  list.GetValues(values);
  EXPECT_EQ(names, (TextList{"accept", "", "Accept"}));
  EXPECT_EQ(values, (TextList{"3", "empty name", "4"}));

  list.Clear();
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.ToJsonText(), "{}");
}

TEST(HeaderList, CopyIsDeepAndIndependent) {
  HeaderList original;
  original.AddHeader("a", "1");
  HeaderList copy = original.Copy();
  copy.SetValue("a", "2");
  copy.AddHeader("b", "3");
  EXPECT_EQ(original.ToQueryText(), "a=1");
  EXPECT_EQ(copy.ToQueryText(), "a=2&b=3");
}

// An empty part between two '&', or before the first, still makes an entry with empty name and
// value, but a trailing '&' adds none: "a=1&&b=2&" gives three entries, not four.
TEST(HeaderList, AddQuerySplitsPartsAtAmpersandAndEquals) {
  struct Case {
    std::string query;
    TextList names, values;
  } cases[] = {
      {"a=1&&b=2&", {"a", "", "b"}, {"1", "", "2"}},
      {"&x=1", {"", "x"}, {"", "1"}},
      {"noequals", {""}, {""}},
      {"=v", {""}, {"v"}},
      {"k=a=b=c", {"k"}, {"c"}},  // only the text after the last '=' is the value
      {"", {}, {}},
      // The trail byte 0x26 ('&') of a double-byte character does not split.
      {"n=\x81&v&m=2", {"n", "m"}, {"\x81&v", "2"}},
  };
  for (const auto& c : cases) {
    HeaderList list;
    list.AddQuery(c.query);
    TextList names, values;
    list.GetNames(names);
    list.GetValues(values);
    EXPECT_EQ(names, c.names) << c.query;
    EXPECT_EQ(values, c.values) << c.query;
  }
}

TEST(HeaderList, Utf8EntriesAreReencodedFromGbk) {
  HeaderList list;
  list.AddHeader(kZhongGbk, kZhongGbk, true);
  list.AddHeader("", "x", true);
  list.AddQuery("q=" + kZhongGbk, true);
  // Added without the flag, so this entry keeps its GBK bytes. One list can therefore hold both
  // encodings, and the query text encodes whichever bytes are stored, %E4%B8%AD beside %D6%D0.
  list.AddHeader(kZhongGbk, kZhongGbk);
  TextList names, values;
  list.GetNames(names);
  list.GetValues(values);
  EXPECT_EQ(names, (TextList{kZhongUtf8, "", "q", kZhongGbk}));
  EXPECT_EQ(values, (TextList{kZhongUtf8, "x", kZhongUtf8, kZhongGbk}));
  EXPECT_EQ(list.ToQueryText(true), "%E4%B8%AD=%E4%B8%AD&=x&q=%E4%B8%AD&%D6%D0=%D6%D0");
}

TEST(PercentEncode, KeepsTheUnreservedSetAndEscapesEveryOtherByte) {
  EXPECT_EQ(PercentEncode("AZaz09-._'()*"), "AZaz09-._'()*");
  EXPECT_EQ(PercentEncode("a b"), "a+b");
  EXPECT_EQ(PercentEncode("!~/&=+%"), "%21%7E%2F%26%3D%2B%25");
  EXPECT_EQ(PercentEncode(kZhongGbk), "%D6%D0");
  // The explicit length keeps the leading zero byte; built from the bare literal, the string would
  // end before it.
  EXPECT_EQ(PercentEncode(std::string("\0\x0A\xFF", 3)), "%00%0A%FF");
  EXPECT_EQ(PercentEncode(""), "");
}

TEST(HeaderList, QueryAndHeaderTextsPassSeparatorsThroughUnencoded) {
  HeaderList list;
  list.AddHeader("a&b", "c=d");
  list.AddHeader("x", "1\r\nInjected: y");
  EXPECT_EQ(list.ToQueryText(), "a&b=c=d&x=1\r\nInjected: y");
  // Encoding covers names as well as values, and only the '=' and '&' that ToQueryText puts in
  // itself stay literal.
  EXPECT_EQ(list.ToQueryText(true), "a%26b=c%3Dd&x=1%0D%0AInjected%3A+y");
  EXPECT_EQ(list.ToHeaderText(), "a&b: c=d\r\nx: 1\r\nInjected: y");
}

TEST(HeaderList, JsonTextEscapesOnlyQuotesInValues) {
  HeaderList list;
  list.AddHeader("n", "say \"hi\" \\ " + kZhongGbk);
  list.AddHeader("q\"", "2");
  EXPECT_EQ(list.ToJsonText(), "{\"n\":\"say \\\"hi\\\" \\ " + kZhongGbk + "\",\"q\"\":\"2\"}");
  list.Clear();
  // A value that is itself a comma must not be taken for the comma between two entries.
  list.AddHeader("", ",");
  EXPECT_EQ(list.ToJsonText(), "{\"\":\",\"}");
}

TEST(HeaderList, EscapeQuotesAndStripAffix) {
  EXPECT_EQ(HeaderList::EscapeQuotes("a\"b\"\""), "a\\\"b\\\"\\\"");
  EXPECT_EQ(HeaderList::EscapeQuotes("\x81\"x"), "\x81\"x");  // a trail byte is not a quote
  // One copy of the affix goes from each end, so ",,a,," becomes ",a,". A text equal to the affix
  // becomes empty, and one shorter than the affix stays as it is.
  struct Case {
    std::string text, affix, result;
  } cases[] = {
      {",", ",", ""},    {",a,", ",", "a"}, {",,a,,", ",", ",a,"}, {"abc", "", "abc"},
      {"xyx", "x", "y"}, {"a", "ab", "a"},  {"abab", "ab", ""},    {"", ",", ""},
  };
  for (const auto& c : cases) {
    // StripAffix changes its argument and also returns the result, so it needs a copy of the
    // constant table text, and both are checked.
    Text text = c.text;
    EXPECT_EQ(HeaderList::StripAffix(text, c.affix), c.result) << c.text;
    EXPECT_EQ(text, c.result);
  }
}

}  // namespace
}  // namespace jdsales
