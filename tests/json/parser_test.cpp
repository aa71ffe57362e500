// The parser over a table of texts: result code, position and the tree left
// in the root, with every case checked for blocks left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/describe_tree.h"
#include "json/document/json_document.h"
#include "json/parse/parser.h"
#include "platform/text.h"

namespace jdsales {
namespace {

// Parses texts and checks the result code, the position and what the root holds afterwards. The
// table rows go through ParseInto to ParseWide on a root made by a CountingHeap, so a leaked block
// fails a row even when its tree is right. The separate tests mostly go through JsonDocument, the
// way to check text forms, GBK input and reuse of a document after a failed parse. In the table a
// success has code 0 and position 0, and a failure has a negative code.
struct ParseCase {
  const char* text;
  std::int32_t code;
  std::int32_t position;
  const char* tree;  // the root afterwards, as DescribeTree draws it
};

// The length comes from the widened text, so positions count UTF-16 units and not UTF-8 bytes.
// `wide` is gone when this returns, yet the table test draws the tree afterwards, so the nodes
// must not point into the text.
ParseOutcome ParseInto(JsonNode* root, const std::string& text, bool decodeEscapes = false) {
  const std::u16string wide = Utf8ToUtf16(text);
  return ParseWide(root, wide.c_str(), static_cast<std::int32_t>(wide.size()), decodeEscapes);
}

class ParserTableTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserTableTest, GivesCodePositionAndTree) {
  const ParseCase& c = GetParam();
  test::CountingHeap heap;
  // The root starts as an empty object and the parse changes its type in place. A failed row
  // therefore shows how far it got: "" leaves {}, while "[1,2" leaves [].
  JsonNode* root = JsonNode::MakeObject(&heap);
  ASSERT_NE(root, nullptr);
  const ParseOutcome outcome = ParseInto(root, c.text);
  // The table keeps the numbers the program's callers are given.
  EXPECT_EQ(static_cast<std::int32_t>(outcome.code), c.code);
  EXPECT_EQ(outcome.position, c.position);
  EXPECT_EQ(test::DescribeTree(root), c.tree);
  // Zero references left means the parse kept none of its own on the root. The release has to come
  // before the block count, because until then the root itself is still a block of the heap.
  EXPECT_EQ(root->Release(), 0);
  EXPECT_EQ(heap.blocks(), 0u) << "blocks left behind";
}

// Rows with -5 give one more than the text's length: "[1,2" has four units and gives 5. With -6
// the position can be the start of the bad token, as in {"a":tru}, where the t is unit 5, but
// several rows give 0 instead.
const ParseCase kCases[] = {
    // The reply and plain JSON.
    {R"({"data":{"totalUV":12345}})", 0, 0, "{data:{totalUV:12345}}"},
    {R"({"a":[1,{"b":null}],"c":true,"d":false,"e":"x y"})", 0, 0, R"({a:[1,{b:null}],c:true,d:false,e:"x y"})"},
    {R"([[1,[2]],3])", 0, 0, "[[1,[2]],3]"},
    {"{}", 0, 0, "{}"},
    {"[]", 0, 0, "[]"},
    {" \t\r\n { \"a\" : 1 , \"b\" : [ ] } ", 0, 0, "{a:1,b:[]}"},
    {"  \r\n ", 0, 0, "{}"},
    // Repeated names keep the first place and the last value.
    {R"({"a":1,"b":2,"a":3})", 0, 0, "{a:3,b:2}"},
    {R"({"a":{"x":1},"a":5})", 0, 0, "{a:5}"},
    // Quotes, bare names, spare and missing commas.
    {"{'a':'b'}", 0, 0, R"({a:"b"})"},
    {R"({a:"b"})", 0, 0, R"({a:"b"})"},
    {R"({"it'":1})", 0, 0, "{it':1}"},
    {"[1,2,]", 0, 0, "[1,2]"},
    {"[,1]", 0, 0, "[1]"},
    {"[1,,2]", 0, 0, "[1,2]"},
    {R"({"a":1,})", 0, 0, "{a:1}"},
    {R"([{"a":1},])", 0, 0, "[{a:1}]"},
    {R"({"a":{} "b":2})", 0, 0, "{a:{},b:2}"},
    {"[{} 1]", 0, 0, "[{},1]"},
    {"[[] []]", -4, 4, "[]"},
    {"[{}{}]", -4, 3, "[]"},
    // White space inside an unquoted token: the characters that count are
    // taken from the token's start.
    {"[1 2]", 0, 0, "[1]"},
    // Numbers.
    {"[-7,+7,007,.5,5.,1e3,1E+3,-0.25e-2]", 0, 0, "[-7,7,7,R(0.5),R(5),R(1000),R(1000),R(-0.0025)]"},
    {"[9223372036854775807,-9223372036854775808]", 0, 0, "[9223372036854775807,-9223372036854775808]"},
    {"[1.2.3]", -6, 1, "[]"},
    {"[1e2e3]", -6, 1, "[]"},
    {"[0x10]", -6, 1, "[]"},
    {"[Infinity]", -6, 1, "[]"},
    {"[NaN]", -6, 1, "[]"},
    {"[1-2-3]", -6, 1, "[]"},
    // Top-level scalars.
    {"42", 0, 0, "42"},
    {"42 \n", 0, 0, "42"},
    {"-1.5", 0, 0, "R(-1.5)"},
    {R"("abc")", 0, 0, R"("abc")"},
    {R"("abc" )", -6, 0, "{}"},
    {"true", 0, 0, "true"},
    {"true ", -6, 0, "{}"},
    {"null", 0, 0, "null"},
    {"nul", -6, 0, "{}"},
    {"]", -6, 0, "{}"},
    // Content after a complete value goes into the same root.
    {R"({"a":1}{"b":2})", 0, 0, "{a:1,b:2}"},
    {R"({"a":1}[2])", 0, 0, "[2]"},
    {R"({"a":1} 7)", 0, 0, "7"},
    {R"({"a":1}x)", -6, 7, "{}"},
    {R"({"a":1}})", -6, 7, "{}"},
    // Strings and escapes.
    {R"(["a\nb"])", 0, 0, "[\"a\r\nb\"]"},
    {R"(["a\\nb"])", 0, 0, R"(["a\nb"])"},
    {R"(["\r\n"])", 0, 0, "[\"\r\n\"]"},
    {R"(["\"q\"",'\'s',"\/\b\t\f"])", 0, 0, "[\"\"q\"\",\"\\'s\",\"/\b\t\f\"]"},
    {R"(["\u0041"])", 0, 0, R"(["\u0041"])"},
    {"[\"tab\there\"]", 0, 0, "[\"tab\there\"]"},
    {R"({"a\"b":1})", 0, 0, R"({a"b:1})"},
    {R"({"\nx":1})", 0, 0, "{\nx:1}"},
    {R"(["a",'b"c'])", 0, 0, R"(["a","b"c"])"},
    // Errors.
    {"", -2, 0, "{}"},
    {R"({"a":1)", -5, 7, "{}"},
    {"[1,2", -5, 5, "[]"},
    {"[", -5, 2, "[]"},
    {"{", -5, 2, "{}"},
    {R"([{"a":[1,2]})", -5, 13, "[]"},
    {R"({"a":tru})", -6, 5, "{}"},
    {R"({"a":})", -6, 5, "{}"},
    {R"({"a":1 "b":2})", -6, 5, "{}"},
    {R"({"a":'x})", -6, 5, "{}"},
    {R"(["abc)", -6, 1, "[]"},
    {R"(["a"x])", -6, 1, "[]"},
    {"[1{}]", -6, 1, "[]"},
    {R"({"a":1{}})", -6, 5, "{}"},
    {R"({"":1})", -4, 3, "{}"},
    {R"({"it's":1})", -4, 5, "{}"},
    {R"({"a" "b":1})", -4, 6, "{}"},
    {R"({{}})", -4, 1, "{}"},
    {R"({"a"{}})", -4, 4, "{}"},
    {"{,\"a\":1}", -6, 0, "{}"},
    {R"({"a":1,,"b":2})", -6, 0, "{}"},
    {R"({"a"})", -6, 0, "{}"},
    {R"({"a":[}])", -6, 6, "{}"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

// Rows are named by their index in kCases, so a row put in the middle renumbers the tests after
// it.
INSTANTIATE_TEST_SUITE_P(Texts, ParserTableTest, ::testing::ValuesIn(kCases));

// A number keeps its spelling beside its value: 007 keeps its zeros, and the blanks around 1E+3
// are not part of the form.
TEST(ParserTest, KeepsNumberTokensAsTextForms) {
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText("[007, 1E+3 ,-0.50,12345]"));
  const JsonNode* root = doc.Root();
  ASSERT_EQ(root->Children()->count(), 4);
  const std::u16string forms[] = {u"007", u"1E+3", u"-0.50", u"12345"};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(root->ChildAt(i)->TextForm() == forms[i]) << i;
  // The exponent alone makes the token a real, although 1000 is a whole number.
  EXPECT_EQ(root->ChildAt(1)->type(), JsonType::kReal);
  EXPECT_DOUBLE_EQ(root->ChildAt(1)->realValue(), 1000.0);
}

// Only the literals have a text form here; the quoted string and the object that holds them all
// have none.
TEST(ParserTest, ScalarsCarryTheirLiteralTextForms) {
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(R"({"n":null,"t":true,"f":false,"s":"x"})"));
  const JsonNode* root = doc.Root();
  EXPECT_TRUE(root->FindMember(u"n")->TextForm() == u"null");
  EXPECT_TRUE(root->FindMember(u"t")->TextForm() == u"true");
  EXPECT_TRUE(root->FindMember(u"f")->TextForm() == u"false");
  EXPECT_FALSE(root->FindMember(u"s")->hasTextForm());
  EXPECT_FALSE(root->hasTextForm());
}

TEST(ParserTest, DecodesUnicodeEscapesOnlyWhenAsked) {
  struct Case {
    const char* text;
    bool decode;
    std::u16string value;
  };
  const Case cases[] = {
      {R"(["\u0041"])", false, u"\\u0041"},
      {R"(["\u0041"])", true, u"A"},
      {R"(["\u4e2D\u6587"])", true, u"\u4E2D\u6587"},
      {R"(["\ud83d\ude00"])", true, u"\U0001F600"},
      // Too short to decode, here where the text ends: kept as written.
      {R"("\u00")", true, u"\\u00"},
  };
  for (const Case& c : cases) {
    JsonDocument doc;
    ASSERT_TRUE(doc.ParseText(c.text, c.decode)) << c.text;
    const JsonNode* root = doc.Root();
    // The last case is a string at the top level, so the root itself is the string; in the others
    // it is the array's first element.
    const JsonNode* string = root->type() == JsonType::kString ? root : root->ChildAt(0);
    EXPECT_EQ(Utf16ToUtf8(string->stringValue()), Utf16ToUtf8(c.value)) << c.text;
  }
}

TEST(ParserTest, ReadsGbkText) {
  // {"名":"中文"} in GBK: the trail byte of 中 (0xD6 0xD0) and friends must not
  // be taken for ASCII punctuation.
  const std::string gbk = Utf8ToGbk(R"({"名":"中文","鎈":"\\"})");
  JsonDocument doc;
  // Both start with values a success does not give, so the checks below prove that a successful
  // parse writes them too.
  ParseCode error = ParseCode::kNoMemory;
  std::int32_t position = 1;
  ASSERT_TRUE(doc.ParseText(gbk, false, error, position));
  EXPECT_EQ(error, ParseCode::kOk);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(test::DescribeTree(doc.Root()), R"({名:"中文",鎈:"\"})");
}

// The bad token starts at unit 6, after {, a quote, two characters, a quote and a colon. In GBK
// bytes it would be 8, since each of the two characters takes two bytes.
TEST(ParserTest, PositionsCountUtf16Units) {
  JsonDocument doc;
  ParseCode error = ParseCode::kOk;
  std::int32_t position = 0;
  EXPECT_FALSE(doc.ParseText(Utf8ToGbk(R"({"中文":tru})"), false, error, position));
  EXPECT_EQ(error, ParseCode::kBadToken);
  EXPECT_EQ(position, 6);
}

// Whatever makes a parse fail, nothing of the tree before it stays readable.
TEST(ParserTest, FailedParseEmptiesTheRootButKeepsItsType) {
  struct Case {
    std::string text;
    ParseCode error;
  };
  // The explicit length 4 keeps the bytes after the NUL in the string. The expected kNoText shows
  // that a text beginning with NUL counts as empty, whatever follows.
  const Case cases[] = {
      {"[4,5", ParseCode::kUnclosed},
      {"[tru]", ParseCode::kBadToken},
      {"", ParseCode::kNoText},
      {std::string("\0[7]", 4), ParseCode::kNoText},
  };
  for (const Case& c : cases) {
    // Each text goes through both the byte and the UTF-16 overload, each time on a new document
    // that first holds three elements, so that emptying it can be seen.
    for (const bool wide : {false, true}) {
      JsonDocument doc;
      ASSERT_TRUE(doc.ParseText("[1,2,3]"));
      JsonNode* root = doc.Root();
      ParseCode error = ParseCode::kOk;
      std::int32_t position = 0;
      const bool parsed = wide ? doc.ParseText(Utf8ToUtf16(c.text), false, error, position)
                               : doc.ParseText(c.text, false, error, position);
      EXPECT_FALSE(parsed) << c.text;
      EXPECT_EQ(error, c.error) << c.text;
      // The same node is reused, so a root pointer taken before the failed parse still points to
      // the document's root.
      EXPECT_EQ(doc.Root(), root);
      // The two cases without text never show the parser a bracket, so there the array type can
      // only come from the first parse.
      EXPECT_EQ(root->type(), JsonType::kArray);
      EXPECT_EQ(root->Children()->count(), 0) << c.text;
      EXPECT_EQ(doc.GetInt64("[0]"), 0) << c.text;
    }
  }
}

// Numbers with a second sign or no digits read as +0 through the document,
// whichever parser takes them.
TEST(ParserTest, MalformedSignsReadAsPlusZero) {
  for (const char* text : {"[--5]", "[+-5]", "[-+5]", "[-.]", "[-e]", "{\"a\":--5}", "--5"}) {
    JsonDocument doc;
    ASSERT_TRUE(doc.ParseText(text)) << text;
    // Picks the path to the number from the text's first character: an element, a member, or for
    // --5 the root itself through the empty path.
    const char* path = text[0] == '[' ? "[0]" : text[0] == '{' ? "a" : "";
    EXPECT_EQ(doc.TypeAt(path), JsonType::kReal) << text;
    EXPECT_EQ(doc.GetInt64(path), 0) << text;
    EXPECT_EQ(doc.GetReal(path), 0.0) << text;
    // -0.0 compares equal to 0.0, so the check above would let a negative zero pass; only the sign
    // bit tells them apart.
    EXPECT_FALSE(std::signbit(doc.GetReal(path))) << text;
  }
}

TEST(ParserTest, NoRootOrNoTextGivesMinusTwo) {
  const std::u16string text = u"[1]";
  EXPECT_EQ(ParseWide(nullptr, text.c_str(), 3, false).code, ParseCode::kNoText);
  JsonNode* root = JsonNode::MakeObject(ProcessHeap());
  EXPECT_EQ(ParseWide(root, nullptr, 3, false).code, ParseCode::kNoText);
  // The length decides, not the characters: the buffer still holds [1], but a length of 0 is no
  // text.
  EXPECT_EQ(ParseWide(root, text.c_str(), 0, false).code, ParseCode::kNoText);
  // This root belongs to no document, so the reference MakeObject gave has to be returned by hand.
  root->Release();
}

}  // namespace
}  // namespace jdsales
