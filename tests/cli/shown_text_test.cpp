#include "cli/shown_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace jdsales::cli {
namespace {

TEST(ShownTextTest, EscapesWhatATerminalWouldActOn) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"https://item.jd.com/100012043978.html 商品", "https://item.jd.com/100012043978.html 商品"},
      {"a\tb\r\nc", "a b  c"},  // field and line breaks would split the output
      {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
      {"\xc2\x80\xc2\x9b"
       "31m\xc2\x9f",
       "\\u0080\\u009b31m\\u009f"},              // C1 controls
      {"\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},  // U+00A0 and U+00A9 are not controls
      // Bytes that start no UTF-8 character: a legacy terminal reads 0x9B
      // as CSI.
      {"\x9b"
       "2J",
       "\\x9b2J"},
      {"\xc2", "\\xc2"},
      {"\xe5\x95\x1b", "\\xe5\\x95\\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(ShownOnTerminal(c.text), c.shown);
    std::ostringstream written;
    WriteShown(written, c.text);
    EXPECT_EQ(written.str(), c.shown);
  }
}

}  // namespace
}  // namespace jdsales::cli
