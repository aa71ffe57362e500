// A parsed document keeps its quick parse as a tape until a node is needed.
// Reads at paths answer from the tape; they must answer exactly as the tree
// built from it does. Each text here is parsed twice: one document keeps its
// tape, the other has its tree made at once, and every read at every path of
// the tree (and a few that lead nowhere) is compared. Then the ways a tree
// gets made: handles, nodes reparsed in place, the lookup budget, memory
// running out.
#include <gtest/gtest.h>

#include <cstring>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

#include "json/describe_tree.h"
#include "json/document/json_document.h"
#include "json/json_data.h"
#include "json/parse/parser.h"
#include "platform/gbk_decode.h"
#include "platform/text.h"

namespace jdsales {
namespace {

std::u16string EscapedName(std::u16string_view name) {
  std::u16string out;
  for (char16_t c : name) {
    if (c == u'.' || c == u'[' || c == u']' || c == u'\\') out += u'\\';
    out += c;
  }
  return out;
}

// Every path that names a node of the tree: members by name, elements by
// index. Objects reached by position are left out: that step needs the tree.
void CollectPaths(const JsonNode* node, const std::u16string& path, std::vector<std::u16string>& paths) {
  paths.push_back(path);
  const NodeList* children = node->Children();
  if (!children) return;
  for (std::int32_t i = 0; i < children->count(); ++i) {
    const JsonNode* child = children->Get(i);
    if (node->type() == JsonType::kObject) {
      if (child->key().empty()) continue;  // no path names it
      CollectPaths(child, path + (path.empty() ? u"" : u".") + EscapedName(child->key()), paths);
    } else {
      CollectPaths(child, path + u"[" + Utf8ToUtf16(std::to_string(i)) + u"]", paths);
    }
  }
}

std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Every read that a tape answers, in one line per path. An object's count
// depends on repeated names: the tree gives it, so it is left out here.
std::string Reads(const JsonDocument& doc, const std::u16string& path, bool count) {
  return std::to_string(static_cast<int>(doc.TypeAt(path))) + "|" + std::to_string(doc.Exists(path)) + "|" +
         (count ? std::to_string(doc.CountAt(path)) : "") + "|" + std::to_string(doc.GetInt64(path)) + "|" +
         std::to_string(doc.GetInt32(path)) + "|" + std::to_string(Bits(doc.GetReal(path))) + "|" +
         std::to_string(doc.GetBool(path)) + "|" + Utf16ToUtf8(doc.GetText(path)) + "|" +
         Utf16ToUtf8(doc.TextFormAt(path));
}

// Parses `text` into a document that keeps its tape and one whose tree is
// made, and compares every read at every path. False when the text does not
// take the quick path (nothing to compare then).
bool ExpectTapeReadsAsTree(const std::u16string& text, bool decodeEscapes, const std::string& label) {
  JsonDocument lazy;
  JsonDocument tree;
  if (!lazy.ParseText(text, decodeEscapes) || !lazy.Root()->tape()) return false;
  EXPECT_TRUE(tree.ParseText(text, decodeEscapes)) << label;
  tree.Root()->Children();  // makes the tree
  EXPECT_EQ(tree.Root()->tape(), nullptr) << label;
  // Every lookup of this test on the tape, however many.
  lazy.Root()->tape()->scanBudget = INT64_MAX / 2;

  std::vector<std::u16string> all;
  CollectPaths(tree.Root(), u"", all);
  // A big file's paths are sampled evenly: reading an element scans past the
  // ones before it, so all of them would take long.
  const std::size_t step = all.size() / 4000 + 1;
  std::vector<std::u16string> paths;
  for (std::size_t i = 0; i < all.size(); i += step) {
    paths.push_back(all[i]);
    paths.push_back(all[i] + u".nowhere");
    paths.push_back(all[i] + u"[1000000]");
    paths.push_back(all[i] + u"[-1]");
  }
  for (const std::u16string& path : paths) {
    const bool count = tree.TypeAt(path) != JsonType::kObject;
    EXPECT_EQ(Reads(lazy, path, count), Reads(tree, path, count)) << label << " at " << Utf16ToUtf8(path);
  }
  // Not one of those reads needed the tree; an object's count or a member
  // read by position does.
  EXPECT_NE(lazy.Root()->tape(), nullptr) << label;
  if (tree.TypeAt(u"") == JsonType::kObject && tree.CountAt(u"") > 0) {
    EXPECT_EQ(lazy.CountAt(u""), tree.CountAt(u"")) << label;
    EXPECT_EQ(lazy.Root()->tape(), nullptr) << label;
  }
  EXPECT_EQ(test::DescribeTree(lazy.Root()), test::DescribeTree(tree.Root())) << label;
  return true;
}

TEST(LazyDocumentTest, TapeReadsAnswerAsTheTreeDoes) {
  const std::vector<std::string> texts = {
      R"({"code":0,"msg":"成功","data":{"totalUV":123456,"list":[1,2.5,"x",true,false,null,{},[]]}})",
      // A later member of a name replaces the earlier one, at every depth.
      R"({"a":1,"b":{"c":1,"c":{"d":2},"e":[{"f":1,"f":"two"}]},"a":[3,{"a":4}],"b":{"c":5}})",
      R"([{"x":1,"x":2},{"x":{"y":1},"x":{"z":2}},[{"k":[]},{"k":{}}]])",
      // Names that path syntax must escape, and escapes in the text.
      R"({"a.b":1,"[0]":2,"c\\d":3,"e]":{"f.g":[4]}})",
      R"({"\nkey":"\nvalue","\u0041\u00e9":"\u0041\u4e2d","q\"":"\"\\\/\b\f\t"})",
      // Numbers at the edges, and numbers read from strings.
      R"({"z":-0,"big":1e400,"small":0.1e-400,"nbig":-1e400,"over":9223372036854775808,)"
      R"("under":-9223372036854775809,"max":9223372036854775807,"min":-9223372036854775808,)"
      R"("r64":9.3e18,"r32":3e9,"nr32":-2147483649.5,"tiny":1e-8,"half":0.5,"neg":-7,"low":4294967296,)"
      R"("long":123456789012345678901234567890.5,"lead":-65.613616999999977,"odd":1.e5,"zero":0.0})",
      R"(["12abc"," 3.5e2x","-","true","", "  -42", "0x10", 18446744073709551616])",
      // Empty containers and deep nesting.
      "{}",
      "[]",
      R"({"a":{},"b":[],"c":[[]],"d":[{}]})",
      std::string(300, '[') + "7" + std::string(300, ']'),
      std::string("{\"d\":") + std::string(100, '[') + "{\"e\":{\"f\":1}}" + std::string(100, ']') + "}",
  };
  for (const std::string& text : texts) {
    for (bool decode : {false, true}) {
      EXPECT_TRUE(ExpectTapeReadsAsTree(Utf8ToUtf16(text), decode, text.substr(0, 60))) << text;
    }
  }
}

TEST(LazyDocumentTest, TapeReadsAnswerAsTheTreeDoesOnTheSuiteAndCorpus) {
  int compared = 0;
  for (const auto& [name, bytes] : test::JsonSuiteAndCorpus(".gbk.json")) {
    const std::u16string wide = DecodeGbk(bytes.substr(0, bytes.find('\0')));
    if (wide.empty()) continue;
    for (bool decode : {false, true}) compared += ExpectTapeReadsAsTree(wide, decode, name) ? 1 : 0;
  }
  EXPECT_GT(compared, 200);  // the suite's plain texts and the corpus took the quick path
}

TEST(LazyDocumentTest, NodeAccessBuildsTheTreeOnceForEveryHandle) {
  constexpr const char* kText = R"({"data":{"totalUV":5,"list":[1,{"k":"v"}]},"msg":"ok"})";
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(kText));
  const JsonDocument before = doc;  // shares the root
  ASSERT_NE(doc.Root()->tape(), nullptr);
  EXPECT_EQ(doc.GetInt64("data.totalUV"), 5);
  EXPECT_NE(doc.Root()->tape(), nullptr);

  // Root() users walk a whole tree; the handle taken before sees it too.
  EXPECT_EQ(test::DescribeTree(doc.Root()), "{data:{totalUV:5,list:[1,{k:\"v\"}]},msg:\"ok\"}");
  EXPECT_EQ(doc.Root()->tape(), nullptr);
  EXPECT_EQ(before.Root(), doc.Root());
  EXPECT_EQ(doc.Root()->refCount(), 2);
  EXPECT_EQ(doc.Root()->FindMember(u"data")->refCount(), 1);

  // A reparse through one handle is seen through the other, tape or tree.
  ASSERT_TRUE(doc.ParseText(R"({"data":{"totalUV":9}})"));
  EXPECT_EQ(before.GetInt64("data.totalUV"), 9);
  EXPECT_EQ(before.CountAt(""), 1);
  EXPECT_EQ(before.ToJsonText(std::string_view()), R"({"data":{"totalUV":9}})");
}

// The operations that change a node build its tree first and keep what the
// tree had.
TEST(LazyDocumentTest, ChangesApplyToTheWholeParsedTree) {
  constexpr const char* kText = R"({"a":1,"b":[1,2],"a":{"c":3}})";
  const std::vector<std::pair<const char*, void (*)(JsonDocument&)>> changes = {
      {"put", [](JsonDocument& d) { d.SetInt64At("b[2]", 3); }},
      {"remove", [](JsonDocument& d) { d.RemoveMember("", "b"); }},
      {"sort", [](JsonDocument& d) { d.SortByName(std::string_view(), true); }},
      {"merge", [](JsonDocument& d) { d.MergeText("", R"({"a":{"d":4}})", true); }},
      {"empty", [](JsonDocument& d) { d.EmptyAt(""); }},
      {"copy in", [](JsonDocument& d) { d.PutMemberCopy("", "self", d); }},
  };
  for (const auto& [label, change] : changes) {
    JsonDocument lazy;
    JsonDocument tree;
    ASSERT_TRUE(lazy.ParseText(kText));
    ASSERT_TRUE(tree.ParseText(kText));
    tree.Root()->Children();
    change(lazy);
    change(tree);
    EXPECT_EQ(lazy.ToJsonText(std::string_view()), tree.ToJsonText(std::string_view())) << label;
  }
}

// A node of a tree parsed again in place holds a tape of its own; the tree
// around it reaches through it.
TEST(LazyDocumentTest, ANodeReparsedInPlaceIsReadThroughItsTree) {
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(R"({"a":{"x":1},"b":2})"));
  JsonDocument member = doc.NodeAt("a");
  ASSERT_TRUE(member.ParseText(R"({"y":[1,{"z":"deep"}],"y":[7,8]})"));
  ASSERT_NE(member.Root()->tape(), nullptr);
  EXPECT_EQ(doc.GetInt64("a.y[1]"), 8);
  EXPECT_EQ(doc.CountAt("a.y"), 2);
  EXPECT_EQ(doc.NameAt("a"), "a");
  EXPECT_EQ(doc.ToJsonText(std::string_view()), R"({"a":{"y":[7,8]},"b":2})");
  EXPECT_EQ(member.Root()->parent(), doc.Root());
}

// Lookups scan the tape; a caller that does many of them gets the tree's hash
// tables after a scan of a few times the tape, not a scan per lookup.
TEST(LazyDocumentTest, ManyLookupsBuildTheTreeAfterABoundedScan) {
  std::string text = "{";
  constexpr int kMembers = 1000;
  for (int i = 0; i < kMembers; ++i) text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(text));
  int lookups = 0;
  while (doc.Root()->tape() && lookups < 100) {
    EXPECT_EQ(doc.GetInt64("m999"), 999);
    ++lookups;
  }
  // Each lookup scans the whole object (a later member may repeat a name);
  // the budget is about four times the tape's two words a member.
  EXPECT_GE(lookups, 2);
  EXPECT_LE(lookups, 10);
  EXPECT_EQ(doc.GetInt64("m999"), 999);
  EXPECT_EQ(doc.GetInt64("m0"), 0);
}

// Memory running out while the tree is made from a parsed tape: the root is
// left an emptied object, whole, and every block comes back.
TEST(LazyDocumentTest, RunningOutOfMemoryWhileBuildingTheTreeEmptiesTheRoot) {
  const std::u16string text = u"{\"a\":{\"x\":1,\"x\":[1,2,3],\"y\":\"s\"},\"b\":[{\"k\":true},[null]],\"c\":2.5}";
  const std::string whole = "{a:{x:[1,2,3],y:\"s\"},b:[{k:true},[null]],c:R(2.5)}";
  bool built = false;
  for (std::size_t allowed = 0; allowed < 100 && !built; ++allowed) {
    test::RefusingHeap heap(1000);
    JsonNode* root = JsonNode::MakeObject(&heap);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(ParseWide(root, text.c_str(), static_cast<std::int32_t>(text.size()), false).code, ParseCode::kOk);
    ASSERT_NE(root->tape(), nullptr);
    heap.Allow(allowed);
    const std::string tree = test::DescribeTree(root);
    built = tree == whole;
    if (!built) {
      EXPECT_EQ(tree, "{}") << allowed;
    }
    EXPECT_EQ(root->tape(), nullptr);
    root->Release();
    EXPECT_EQ(heap.blocks(), 0u) << "allowed " << allowed;
  }
  EXPECT_TRUE(built);
}

}  // namespace
}  // namespace jdsales
