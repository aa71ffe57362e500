// The document's operations at a path: writes that make the missing steps,
// typed reads that make nothing, and taking members and elements out.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "json/describe_tree.h"
#include "json/document/json_document.h"
#include "platform/text.h"

namespace jdsales {
namespace {

// Checks JsonDocument's path operations by running them on small documents and comparing the
// resulting tree with a short picture of it that DescribeTree draws. Tables of cases drive the
// writes, typed readers and removals, while the sharing of nodes between handles is followed step
// by step. A document is a counted handle on a root node, so the structural tests compare node
// pointers and reference counts as well as values. Narrow strings carry GBK and u"" strings
// UTF-16, and the cases mix the two so that both sets of overloads are used.
struct WriteCase {
  const char* name;
  const char* start;  // nullptr: a document that never parsed
  std::function<bool(JsonDocument&)> write;
  bool succeeds;
  // DescribeTree's picture once the write has run. Rows that fail are compared too, so a refused
  // write has to leave the tree as it was.
  const char* after;
};

TEST(DocumentPathWriteTest, MissingStepsAreMadeAndValuesSet) {
  // The next step decides what a missing or scalar node turns into: a name makes an object, an
  // index an array. MakeObjectAt("x[1]") on {} therefore makes x an array, fills position 0 with
  // null and puts the object at 1. An object met by an index stays an object, and the index counts
  // its members: a[1] in {"x":1,"y":2} sets y, while a[3] gives no name to create a member under
  // and fails.
  const WriteCase cases[] = {
      {"members made as objects", "{}", [](JsonDocument& d) { return d.SetInt64At("a.b.c", 5); }, true,
       "{a:{b:{c:5}}}"},
      {"array filled with nulls up to the index", "{}", [](JsonDocument& d) { return d.SetStringAt("list[2]", "x"); },
       true, R"({list:[null,null,"x"]})"},
      {"index into an existing array", R"({"a":[1,2,3]})", [](JsonDocument& d) { return d.SetBoolAt("a[1]", false); },
       true, "{a:[1,false,3]}"},
      {"a scalar on the way becomes an object", R"({"a":"s"})",
       [](JsonDocument& d) { return d.SetBoolAt("a.b", true); }, true, "{a:{b:true}}"},
      {"a scalar on the way becomes an array", R"({"a":"s"})", [](JsonDocument& d) { return d.SetNullAt(u"a[0]"); },
       true, "{a:[null]}"},
      {"index into an object is a member position", R"({"a":{"x":1,"y":2}})",
       [](JsonDocument& d) { return d.SetNullAt("a[1]"); }, true, "{a:{x:1,y:null}}"},
      {"no member at that object position", R"({"a":{"x":1}})", [](JsonDocument& d) { return d.SetInt64At("a[3]", 1); },
       false, "{a:{x:1}}"},
      {"negative index", R"({"a":[1]})", [](JsonDocument& d) { return d.SetRealAt("a[-1]", 1.5); }, false, "{a:[1]}"},
      {"a document without a root gets an object root", nullptr, [](JsonDocument& d) { return d.SetInt32At(u"n", 7); },
       true, "{n:7}"},
      {"the empty path sets the root itself", "[1,2]", [](JsonDocument& d) { return d.SetInt64At("", 9); }, true, "9"},
      {"escaped dot is part of the name", R"({"a":1})", [](JsonDocument& d) { return d.SetStringAt("a\\.b", "v"); },
       true, R"({a:1,a.b:"v"})"},
      {"existing member keeps its place", R"({"a":1,"b":2})", [](JsonDocument& d) { return d.SetRealAt(u"a", 0.5); },
       true, "{a:R(0.5),b:2}"},
      {"make array replaces an object", R"({"a":{"b":1}})", [](JsonDocument& d) { return d.MakeArrayAt("a"); }, true,
       "{a:[]}"},
      {"make object keeps an object's members", R"({"a":{"b":1}})",
       [](JsonDocument& d) { return d.MakeObjectAt(u"a"); }, true, "{a:{b:1}}"},
      {"make object at a new path", "{}", [](JsonDocument& d) { return d.MakeObjectAt("x[1]"); }, true,
       "{x:[null,{}]}"},
      {"GBK string through a GBK path", "{}",
       [](JsonDocument& d) { return d.SetStringAt(Utf8ToGbk("名"), Utf8ToGbk("值")); }, true, R"({名:"值"})"},
  };
  for (const WriteCase& c : cases) {
    JsonDocument doc;
    // Skipping the parse leaves the handle without a root, which is the state that row needs;
    // parsing "{}" would already supply one.
    if (c.start) {
      ASSERT_TRUE(doc.ParseText(c.start)) << c.name;
    }
    // The write happens inside this comparison, so it has to come before the tree is described.
    // EXPECT lets the remaining rows run after a mismatch, and c.name tells which row it was.
    EXPECT_EQ(c.write(doc), c.succeeds) << c.name;
    EXPECT_EQ(test::DescribeTree(doc.Root()), c.after) << c.name;
  }
}

TEST(DocumentPathWriteTest, NumbersSetFromValuesGetTheirDecimalText) {
  JsonDocument doc;
  // Nothing was parsed, so this first write also makes the object root that the next two add their
  // members to.
  ASSERT_TRUE(doc.SetRealAt("r", 0.1));
  // 2147483648 does not fit a 32-bit int, so the minimum is reached by a subtraction that stays
  // within the type.
  ASSERT_TRUE(doc.SetInt32At("i", -2147483647 - 1));
  ASSERT_TRUE(doc.SetInt64At(u"l", std::numeric_limits<std::int64_t>::max()));
  // 0.1 has no exact binary form; the text has to be the short decimal, not the digits of the
  // nearest double.
  EXPECT_EQ(doc.TextFormAt("r"), "0.1");
  EXPECT_EQ(doc.TypeAt("i"), JsonType::kInteger);
  EXPECT_EQ(doc.TextFormAt(u"i"), u"-2147483648");
  EXPECT_EQ(doc.TextFormAt("l"), "9223372036854775807");
  // A double cannot hold this value and would round it up to 2^63, so the exact match shows that
  // no digits are lost between writing and reading.
  EXPECT_EQ(doc.GetInt64(u"l"), std::numeric_limits<std::int64_t>::max());
}

// One row per node of a fixed document: every typed reader, through both
// path encodings.
TEST(DocumentPathReadTest, TypedReadersOfEveryKindOfNode) {
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(
      Utf8ToGbk(R"({"i":-7,"r":2.5,"big":1e300,"s":" 42.5abc","t":true,"f":false,"n":null,"o":{"k":1},"a":[10,"x"],)"
                R"("tiny":-0.00000001,"wide":4294967297,"low":4294967296,"neg":-2.9,"cn":"中文"})")));
  // Expected from the integer readers for a real too large for them: 1e300 gives the minimum of
  // whichever type is asked for.
  constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
  struct Row {
    const char* path;
    // type is the number behind JsonType, with -1 for a path that leads nowhere. count is the
    // number of direct members or elements, and 0 for scalars and missing nodes.
    std::int32_t type, count;
    const char* text;  // UTF-8
    // Differs from text only for strings, which have a text but an empty text form. Containers and
    // missing nodes are empty in both.
    const char* textForm;
    // Strings read as false even when they start with a number, as " 42.5abc" does. Among numbers,
    // -0.00000001 is near enough to zero to be false, and 4294967296, whose low 32 bits are all
    // zero, is false while 4294967297 is true.
    bool asBool;
    double asReal;
    // Reals are cut toward zero, so 2.5 gives 2 and -2.9 gives -2. Integers too wide keep their
    // low 32 bits: 4294967297 is 2^32 + 1 and gives 1. A string gives its leading number, blanks
    // skipped and the rest ignored, so " 42.5abc" gives 42.
    std::int32_t asInt32;
    std::int64_t asInt64;
  };
  const Row rows[] = {
      {"i", 2, 0, "-7", "-7", true, -7, -7, -7},
      {"r", 1, 0, "2.5", "2.5", true, 2.5, 2, 2},
      {"big", 1, 0, "1e300", "1e300", true, 1e300, kInt32Min, kInt64Min},
      {"s", 4, 0, " 42.5abc", "", false, 42.5, 42, 42},
      {"t", 3, 0, "true", "true", true, 1, 1, 1},
      {"f", 3, 0, "false", "false", false, 0, 0, 0},
      {"n", 0, 0, "null", "null", false, 0, 0, 0},
      {"o", 6, 1, "", "", false, 0, 0, 0},
      {"o.k", 2, 0, "1", "1", true, 1, 1, 1},
      {"a", 5, 2, "", "", false, 0, 0, 0},
      {"a[1]", 4, 0, "x", "", false, 0, 0, 0},
      {"tiny", 1, 0, "-0.00000001", "-0.00000001", false, -0.00000001, 0, 0},
      {"wide", 2, 0, "4294967297", "4294967297", true, 4294967297.0, 1, 4294967297},
      {"low", 2, 0, "4294967296", "4294967296", false, 4294967296.0, 0, 4294967296},
      {"neg", 1, 0, "-2.9", "-2.9", true, -2.9, -2, -2},
      {"cn", 4, 0, "中文", "", false, 0, 0, 0},
      {"missing", -1, 0, "", "", false, 0, 0, 0},
      {"o.k.deeper", -1, 0, "", "", false, 0, 0, 0},
  };
  for (const Row& row : rows) {
    // The paths in the table are plain ASCII, whose bytes are the same in UTF-8 and GBK, so no
    // conversion is needed here. The expected texts include Chinese and do need one.
    const std::string gbk = row.path;
    const std::u16string wide = Utf8ToUtf16(row.path);
    EXPECT_EQ(static_cast<std::int32_t>(doc.TypeAt(gbk)), row.type) << row.path;
    EXPECT_EQ(static_cast<std::int32_t>(doc.TypeAt(wide)), row.type) << row.path;
    EXPECT_EQ(doc.Exists(gbk), row.type != -1) << row.path;
    EXPECT_EQ(doc.Exists(wide), row.type != -1) << row.path;
    EXPECT_EQ(doc.CountAt(gbk), row.count) << row.path;
    EXPECT_EQ(doc.CountAt(wide), row.count) << row.path;
    EXPECT_EQ(doc.GetText(gbk), Utf8ToGbk(row.text)) << row.path;
    EXPECT_EQ(doc.GetText(wide), Utf8ToUtf16(row.text)) << row.path;
    EXPECT_EQ(doc.TextFormAt(gbk), row.textForm) << row.path;
    EXPECT_EQ(doc.TextFormAt(wide), Utf8ToUtf16(row.textForm)) << row.path;
    EXPECT_EQ(doc.GetBool(gbk), row.asBool) << row.path;
    EXPECT_EQ(doc.GetBool(wide), row.asBool) << row.path;
    EXPECT_DOUBLE_EQ(doc.GetReal(gbk), row.asReal) << row.path;
    EXPECT_DOUBLE_EQ(doc.GetReal(wide), row.asReal) << row.path;
    EXPECT_EQ(doc.GetInt32(gbk), row.asInt32) << row.path;
    EXPECT_EQ(doc.GetInt32(wide), row.asInt32) << row.path;
    EXPECT_EQ(doc.GetInt64(gbk), row.asInt64) << row.path;
    EXPECT_EQ(doc.GetInt64(wide), row.asInt64) << row.path;
  }
  // Reading made nothing.
  EXPECT_EQ(doc.CountAt(""), 14);
  EXPECT_EQ(doc.CountAt("o"), 1);
}

TEST(DocumentPathReadTest, NamesParentsAndChildren) {
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(Utf8ToGbk(R"({"o":{"k":1,"名":2},"a":[true,{"x":1}]})")));
  EXPECT_EQ(doc.NameAt("o.k"), "k");
  // An index into an object picks a member by position, and the name that comes back is that
  // member's own.
  EXPECT_EQ(doc.NameAt(u"o[1]"), u"名");
  EXPECT_EQ(doc.NameAt("o[1]"), Utf8ToGbk("名"));
  EXPECT_EQ(doc.NameAt("a[0]"), "");  // an element has no name
  EXPECT_EQ(doc.NameAt(""), "");

  // The old entry shows that the list is replaced, not added to.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(doc.MemberNames("o", names), 2);
  EXPECT_EQ(names, (std::vector<std::string>{"k", Utf8ToGbk("名")}));
  std::vector<std::u16string> wideNames{u"stale"};
  // Elements have no names, so an array yields 0, and the list is still cleared.
  EXPECT_EQ(doc.MemberNames(u"a", wideNames), 0);
  EXPECT_TRUE(wideNames.empty());

  // Node pointers are compared, not contents: the handle returned refers to the node inside this
  // tree, not to a copy.
  EXPECT_EQ(doc.ParentAt("o.k").Root(), doc.Root()->FindMember(u"o"));
  EXPECT_EQ(doc.ParentAt(u"a[1].x").Root(), doc.Root()->FindMember(u"a")->ChildAt(1));
  // The root has no parent and a missing node has none to report; both give a handle without a
  // root.
  EXPECT_EQ(doc.ParentAt("").Root(), nullptr);
  EXPECT_EQ(doc.ParentAt("nothing").Root(), nullptr);

  // Starting with three handles shows that the list is cut down to the two children found.
  std::vector<JsonDocument> children(3);
  EXPECT_EQ(doc.Children("a", children), 2);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1].Root(), doc.Root()->FindMember(u"a")->ChildAt(1));
  EXPECT_EQ(children[1].GetInt64("x"), 1);
  EXPECT_EQ(doc.Children(u"o", children), 2);
  EXPECT_EQ(children[0].Root()->key(), u"k");
  // A scalar has no children, so the handles left from the call before are dropped as well.
  EXPECT_EQ(doc.Children("o.k", children), 0);
  EXPECT_TRUE(children.empty());
}

// Removing, emptying and detaching: what is taken out is released, and a
// node still referenced from outside is left with no parent and no name.
TEST(DocumentStructureTest, TakingNodesOutReleasesThem) {
  struct Case {
    const char* name;
    std::function<bool(JsonDocument&)> change;
    bool succeeds;
    const char* after;
  };
  const char* start = R"({"a":{"x":1,"y":[1,2,3]},"b":"s","c":[{"z":0}]})";
  // The two refused removals by index differ: position 3 is past the end of a three-element array,
  // while "a" is an object. RemoveElement takes arrays only, although an index inside a path may
  // also count an object's members.
  const Case cases[] = {
      {"remove a member", [](JsonDocument& d) { return d.RemoveMember("a", "x"); }, true,
       R"({a:{y:[1,2,3]},b:"s",c:[{z:0}]})"},
      {"remove a root member", [](JsonDocument& d) { return d.RemoveMember(u"", u"b"); }, true,
       "{a:{x:1,y:[1,2,3]},c:[{z:0}]}"},
      {"remove a missing member", [](JsonDocument& d) { return d.RemoveMember("a", "q"); }, false,
       R"({a:{x:1,y:[1,2,3]},b:"s",c:[{z:0}]})"},
      {"remove an element", [](JsonDocument& d) { return d.RemoveElement("a.y", 1); }, true,
       R"({a:{x:1,y:[1,3]},b:"s",c:[{z:0}]})"},
      {"remove an element past the end", [](JsonDocument& d) { return d.RemoveElement(u"a.y", 3); }, false,
       R"({a:{x:1,y:[1,2,3]},b:"s",c:[{z:0}]})"},
      {"remove by index from an object", [](JsonDocument& d) { return d.RemoveElement("a", 0); }, false,
       R"({a:{x:1,y:[1,2,3]},b:"s",c:[{z:0}]})"},
      {"empty an object", [](JsonDocument& d) { return d.EmptyAt("a"); }, true, R"({a:{},b:"s",c:[{z:0}]})"},
      {"empty an array", [](JsonDocument& d) { return d.EmptyAt(u"c"); }, true, R"({a:{x:1,y:[1,2,3]},b:"s",c:[]})"},
      {"empty a missing node", [](JsonDocument& d) { return d.EmptyAt("nothing"); }, false,
       R"({a:{x:1,y:[1,2,3]},b:"s",c:[{z:0}]})"},
  };
  for (const Case& c : cases) {
    JsonDocument doc;
    // Parsed afresh for each row, so that no change carries over into the next.
    ASSERT_TRUE(doc.ParseText(start));
    EXPECT_EQ(c.change(doc), c.succeeds) << c.name;
    EXPECT_EQ(test::DescribeTree(doc.Root()), c.after) << c.name;
  }

  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(start));
  JsonDocument held = doc.NodeAt("a");
  JsonDocument element = doc.NodeAt(u"c[0]");
  // One reference belongs to the tree and one to the handle. Removal gives up the tree's, which
  // leaves the count of 1 checked below.
  EXPECT_EQ(held.Root()->refCount(), 2);
  ASSERT_TRUE(doc.RemoveMember("", "a"));
  ASSERT_TRUE(doc.RemoveElement("c", 0));
  for (const JsonDocument* outside : {&held, &element}) {
    EXPECT_EQ(outside->Root()->refCount(), 1);
    EXPECT_EQ(outside->Root()->parent(), nullptr);
    EXPECT_FALSE(outside->Root()->hasKey());
  }
  // Only the link to the old parent is cut; everything below the removed node stays in place.
  EXPECT_EQ(test::DescribeTree(held.Root()), "{x:1,y:[1,2,3]}");
  EXPECT_EQ(test::DescribeTree(doc.Root()), R"({b:"s",c:[]})");
}

TEST(DocumentStructureTest, RootsAreSetDroppedAndDetached) {
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(R"({"a":{"x":1},"b":2})"));
  JsonDocument other;
  other.SetRoot(doc.Root()->FindMember(u"a"));
  // A plain pointer that adds no reference. It stays valid only while a tree or handle still holds
  // the node.
  JsonNode* a = other.Root();
  EXPECT_EQ(a->refCount(), 2);
  EXPECT_EQ(other.GetInt64("x"), 1);
  // A change through either is seen by both: the very node is shared.
  ASSERT_TRUE(other.SetInt64At("x", 5));
  EXPECT_EQ(doc.GetInt64("a.x"), 5);
  // Detaching takes it out of its old parent, which lets go of it.
  other.DetachRoot();
  EXPECT_EQ(a->refCount(), 1);
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_FALSE(a->hasKey());
  EXPECT_EQ(test::DescribeTree(doc.Root()), "{b:2}");
  other.DetachRoot();  // no parent: nothing to do
  EXPECT_EQ(a->refCount(), 1);
  // Setting the root it already has keeps it alive.
  other.SetRoot(other.Root());
  // The count was 1 when the root was set to itself, so releasing the old root before taking the
  // new reference would have freed this very node.
  EXPECT_EQ(other.Root(), a);
  EXPECT_EQ(a->refCount(), 1);
  // This gives up the last reference, so a must not be used from here on.
  other.DropRoot();
  EXPECT_EQ(other.Root(), nullptr);
  EXPECT_EQ(other.GetInt64("x"), 0);
  other.SetRoot(nullptr);
  EXPECT_EQ(other.Root(), nullptr);
}

TEST(DocumentStructureTest, NewDocumentsHoldNewNodesOfEveryType) {
  JsonDocument doc;
  // New nodes take their heap from the root, so the document needs one before any are made.
  ASSERT_TRUE(doc.ParseText("{}"));
  const std::pair<JsonDocument, const char*> made[] = {
      {doc.NewObject(), "{}"},           {doc.NewArray(), "[]"},
      {doc.NewNull(), "null"},           {doc.NewBool(true), "true"},
      {doc.NewString(u"名"), R"("名")"}, {doc.NewString(Utf8ToGbk("值")), R"("值")"},
      {doc.NewReal(1.5), "R(1.5)"},      {doc.NewInt64(-3), "-3"},
  };
  for (const auto& [newDoc, picture] : made) {
    ASSERT_NE(newDoc.Root(), nullptr) << picture;
    EXPECT_EQ(test::DescribeTree(newDoc.Root()), picture);
    EXPECT_EQ(newDoc.Root()->refCount(), 1) << picture;
    EXPECT_EQ(newDoc.Root()->parent(), nullptr) << picture;
    // Made for this document's root: on its heap.
    EXPECT_EQ(newDoc.Root()->heap(), doc.Root()->heap()) << picture;
  }
  // Entry 6 is the NewReal(1.5) row, so this index depends on the table's order. The R(...) around
  // the number belongs to DescribeTree's picture, not to the node's text form.
  EXPECT_EQ(made[6].first.TextFormAt(""), "1.5");
  // With no root to take a heap from, new nodes go on the process heap.
  EXPECT_EQ(JsonDocument().NewNull().Root()->heap(), ProcessHeap());
}

TEST(DocumentStructureTest, Utf16TextsParseLikeGbkOnes) {
  JsonDocument doc;
  // Starts as a failure code, so that the kOk checked below must have been written by the parse.
  ParseCode error = ParseCode::kNoMemory;
  std::int32_t position = 1;
  ASSERT_TRUE(doc.ParseText(u"{\"名\":[1,\"\\u0041\"]}", true, error, position));
  EXPECT_EQ(error, ParseCode::kOk);
  EXPECT_EQ(doc.GetText(u"名[1]"), u"A");
  // ParseText refills the existing root, so this copy goes on seeing what is parsed through doc
  // until CreateFromText separates them.
  JsonDocument shared(doc);
  EXPECT_FALSE(doc.ParseText(std::u16string_view(u"{\"a\":tru}"), false, error, position));
  EXPECT_EQ(error, ParseCode::kBadToken);
  // Positions count from zero and point at the start of the bad token: in {"a":tru} the t is at 5.
  EXPECT_EQ(position, 5);
  // A UTF-16 text ends at its first zero unit.
  EXPECT_TRUE(doc.ParseText(std::u16string_view(u"[7]\0[8]", 7)));
  EXPECT_EQ(shared.GetInt64(u"[0]"), 7);
  // CreateFromText gives only this handle a new root.
  EXPECT_TRUE(doc.CreateFromText(u"[9]"));
  EXPECT_EQ(doc.GetInt64("[0]"), 9);
  EXPECT_EQ(shared.GetInt64("[0]"), 7);
  // The first false leaves the text unparsed: the call succeeds, and the new root is an empty
  // object rather than the array.
  EXPECT_TRUE(doc.CreateFromText(u"[10]", false, false, error, position));
  EXPECT_EQ(test::DescribeTree(doc.Root()), "{}");
}

}  // namespace
}  // namespace jdsales
