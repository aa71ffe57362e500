// Path lookup and 64-bit reading through GetInt64.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "json/document/json_document.h"
#include "json/tree/path.h"
#include "platform/text.h"

namespace jdsales {
namespace {

// Parses a text, looks up a path in its tree and checks the 64-bit integer read there. The table
// rows run the whole way through JsonDocument, while the PathTest cases also check splitting,
// lookup and reading on their own. A missing node, a container and a null all read as 0, just like
// a real zero, so a row that expects 0 cannot tell these apart.
struct PathCase {
  const char* text;
  const char* path;
  std::int64_t value;
};

class GetInt64Test : public ::testing::TestWithParam<PathCase> {};

TEST_P(GetInt64Test, ReadsTheNodeAtThePath) {
  const PathCase& c = GetParam();
  JsonDocument doc;
  // Must stop the test on failure: a document whose parse failed reads 0, so rows that expect 0
  // would otherwise pass on a text that was never read.
  ASSERT_TRUE(doc.ParseText(c.text)) << c.text;
  EXPECT_EQ(doc.GetInt64(c.path), c.value) << c.text << " at " << c.path;
}

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.text << " @ " << c.path; }

// Also what a real outside the 64-bit range reads as, whatever its sign: 1e300 and -1e300 both
// give it, while an integer token of twenty nines stops at the maximum.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// An index into an object counts members in their kept order: in {"c":2,"b":1,"c":3} the repeated
// c keeps place 0 with its last value, so a[0] gives 3. An index that is not a number counts as 0,
// so a[x] reads the first element, 5.
const PathCase kPathCases[] = {
    // Every kind of node read as a 64-bit integer.
    {R"({"data":{"totalUV":12345}})", "data.totalUV", 12345},
    {R"({"data":{"totalUV":"12345"}})", "data.totalUV", 12345},
    {R"({"data":{"totalUV":" -12x"}})", "data.totalUV", -12},
    {R"({"data":{"totalUV":""}})", "data.totalUV", 0},
    {R"({"data":{"totalUV":12345.9}})", "data.totalUV", 12345},
    {R"({"data":{"totalUV":-1.9}})", "data.totalUV", -1},
    {R"({"data":{"totalUV":1e300}})", "data.totalUV", kMin},
    {R"({"data":{"totalUV":-1e300}})", "data.totalUV", kMin},
    {R"({"data":{"totalUV":9.2e18}})", "data.totalUV", 9200000000000000000},
    {R"({"data":{"totalUV":true}})", "data.totalUV", 1},
    {R"({"data":{"totalUV":false}})", "data.totalUV", 0},
    {R"({"data":{"totalUV":null}})", "data.totalUV", 0},
    {R"({"data":{"totalUV":{"x":5}}})", "data.totalUV", 0},
    {R"({"data":{"totalUV":[5]}})", "data.totalUV", 0},
    {R"({"data":{}})", "data.totalUV", 0},
    {R"({"data":{"totalUV":99999999999999999999}})", "data.totalUV", std::numeric_limits<std::int64_t>::max()},
    {R"({"data":{"totalUV":-9223372036854775808}})", "data.totalUV", kMin},
    // Names are exact.
    {R"({"data":{"totalUV":7}})", "DATA.totalUV", 0},
    {R"({"data":{"totalUV":7}})", "data.totaluv", 0},
    {R"({" a":{"b":7}})", " a.b", 7},
    // Indexes into arrays and into the member order of objects.
    {R"({"data":[{"x":5}]})", "data[0].x", 5},
    {R"({"data":[{"x":5}]})", "data.[0].x", 5},
    {R"({"data":[{"x":5}]})", "data[1].x", 0},
    {R"({"data":[{"x":5}]})", "data[-1].x", 0},
    {R"({"a":{"b":1,"c":2}})", "a[1]", 2},
    {R"({"a":{"c":2,"b":1,"c":3}})", "a[0]", 3},
    {R"({"a":[[1,2],[3,4]]})", "a[1][0]", 3},
    {R"({"a":[5,6]})", "a[x]", 5},
    {R"({"a":[5,6]})", "a[ 1]", 6},
    {R"({"a":5})", "a[0]", 0},
    // Escapes and empty names.
    {R"({"a.b":3,"a":{"b":4}})", R"(a\.b)", 3},
    {R"({"a.b":3,"a":{"b":4}})", "a.b", 4},
    {R"({"a[0]":8})", R"(a\[0\])", 8},
    {R"({"a\\b":9})", R"(a\\b)", 9},
    {R"({"a\\b":9})", R"(a\b)", 9},
    {R"({"a":{"b":6}})", "a..b", 6},
    {R"({"a":{"b":6}})", ".a.b", 6},
    {R"({"a":{"b":6}})", "a.b.", 6},
    // A ']' without a '[' drops what comes before it.
    {R"({"b":6})", "zz]b", 6},
    // The empty path reads the root itself.
    {"42", "", 42},
    {"\"17\"", "", 17},
    {"[1]", "", 0},
};

INSTANTIATE_TEST_SUITE_P(Paths, GetInt64Test, ::testing::ValuesIn(kPathCases));

TEST(PathTest, SplitsNamesIndexesAndEscapes) {
  const SplitPath split(u"a.b[2]\\.c[x]..d\\");
  const auto& s = split.segments();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_TRUE(s[0].kind == PathSegmentKind::kName && s[0].name == u"a");
  EXPECT_TRUE(s[1].kind == PathSegmentKind::kName && s[1].name == u"b");
  EXPECT_TRUE(s[2].kind == PathSegmentKind::kIndex && s[2].index == 2 && s[2].name.empty());
  EXPECT_TRUE(s[3].kind == PathSegmentKind::kName && s[3].name == u".c");
  EXPECT_TRUE(s[4].kind == PathSegmentKind::kIndex && s[4].index == 0);
  EXPECT_TRUE(s[5].kind == PathSegmentKind::kName && s[5].name == u"d\\");  // a backslash before 'end' is ordinary
  EXPECT_TRUE(SplitPath(u"").segments().empty());
  // Dots alone leave no segments, the same as the empty path.
  EXPECT_TRUE(SplitPath(u"...").segments().empty());
}

TEST(PathTest, GbkPathsAreConverted) {
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(Utf8ToGbk(R"({"数据":{"访客[数]":21}})")));
  // The escaped brackets belong to the member's name; unescaped they would be read as an index.
  EXPECT_EQ(doc.GetInt64(Utf8ToGbk(R"(数据.访客\[数\])")), 21);
}

TEST(PathTest, DocumentWithoutRootOrAfterFailureReadsZero) {
  JsonDocument doc;
  EXPECT_EQ(doc.GetInt64("data.totalUV"), 0);
  EXPECT_EQ(doc.GetInt64(""), 0);
  ASSERT_TRUE(doc.ParseText(R"({"data":{"totalUV":5}})"));
  // The last brace is missing, so this parse fails, and the 5 from the parse before must no longer
  // be readable.
  EXPECT_FALSE(doc.ParseText(R"({"data":{"totalUV":5})"));
  EXPECT_EQ(doc.GetInt64("data.totalUV"), 0);
  EXPECT_EQ(doc.GetInt64(""), 0);
}

TEST(PathTest, ResolveGivesTheNodeWithoutTakingAReference) {
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(R"({"a":[true]})"));
  JsonNode* node = ResolvePath(doc.Root(), u"a[0]");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->type(), JsonType::kBool);
  // The one reference is the array's own. A caller must not release the node, and may use it only
  // as long as the tree holds it.
  EXPECT_EQ(node->refCount(), 1);
  EXPECT_EQ(ResolvePath(doc.Root(), u""), doc.Root());
  EXPECT_EQ(ResolvePath(nullptr, u"a"), nullptr);
  // A null node reads as 0, so the result of a failed lookup can be passed straight to ReadInt64.
  EXPECT_EQ(ReadInt64(nullptr), 0);
}

}  // namespace
}  // namespace jdsales
