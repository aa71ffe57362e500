// Putting copies of other documents into a tree, copying subtrees out, and
// the bulk copies of members and elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "json/describe_tree.h"
#include "json/document/json_document.h"

namespace jdsales {
namespace {

// EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void. A text
// that does not parse is therefore recorded as a failure with the text shown, and the document is
// still returned to the caller.
JsonDocument Parsed(const char* text) {
  JsonDocument doc;
  EXPECT_TRUE(doc.ParseText(text)) << text;
  return doc;
}

TEST(DocumentCopyTest, CopiesOfAnotherRootGoWhereTheRowSays) {
  struct Case {
    const char* name;
    // The rows call the narrow and the UTF-16 overloads in turn, so both kinds of path and name
    // are covered by one table.
    std::function<bool(JsonDocument&, const JsonDocument&)> put;
    bool succeeds;
    // The whole target tree afterwards. For a row that must fail it equals the start, so a refused
    // call may not leave half its work behind.
    const char* after;
  };
  const char* start = R"({"o":{"a":1,"b":2},"l":[1,2]})";
  const char* other = R"({"x":[true]})";
  // For InsertMemberCopy the position counts the members without the one being moved. Into {a,b} a
  // new "c" may go to 2, the end. An existing "b" is taken out first, which leaves one other
  // member and only positions 0 and 1, so 2 is refused.
  const Case cases[] = {
      {"put under a new name", [](JsonDocument& d, const JsonDocument& o) { return d.PutMemberCopy("o", "c", o); },
       true, "{o:{a:1,b:2,c:{x:[true]}},l:[1,2]}"},
      {"put replaces in place", [](JsonDocument& d, const JsonDocument& o) { return d.PutMemberCopy(u"o", u"a", o); },
       true, "{o:{a:{x:[true]},b:2},l:[1,2]}"},
      {"put at a path being made",
       [](JsonDocument& d, const JsonDocument& o) { return d.PutMemberCopy("n.m", "k", o); }, true,
       "{o:{a:1,b:2},l:[1,2],n:{m:{k:{x:[true]}}}}"},
      {"append", [](JsonDocument& d, const JsonDocument& o) { return d.AppendCopy("l", o); }, true,
       "{o:{a:1,b:2},l:[1,2,{x:[true]}]}"},
      {"append to a scalar makes an array",
       [](JsonDocument& d, const JsonDocument& o) { return d.AppendCopy(u"o.a", o); }, true,
       "{o:{a:[{x:[true]}],b:2},l:[1,2]}"},
      {"insert at the front", [](JsonDocument& d, const JsonDocument& o) { return d.InsertCopy("l", 0, o); }, true,
       "{o:{a:1,b:2},l:[{x:[true]},1,2]}"},
      {"insert at the end", [](JsonDocument& d, const JsonDocument& o) { return d.InsertCopy(u"l", 2, o); }, true,
       "{o:{a:1,b:2},l:[1,2,{x:[true]}]}"},
      {"insert past the end", [](JsonDocument& d, const JsonDocument& o) { return d.InsertCopy("l", 3, o); }, false,
       "{o:{a:1,b:2},l:[1,2]}"},
      {"insert before the start", [](JsonDocument& d, const JsonDocument& o) { return d.InsertCopy("l", -1, o); },
       false, "{o:{a:1,b:2},l:[1,2]}"},
      {"set an element", [](JsonDocument& d, const JsonDocument& o) { return d.SetElementCopy("l", 1, o); }, true,
       "{o:{a:1,b:2},l:[1,{x:[true]}]}"},
      {"set beyond the end fills with nulls",
       [](JsonDocument& d, const JsonDocument& o) { return d.SetElementCopy(u"l", 4, o); }, true,
       "{o:{a:1,b:2},l:[1,2,null,null,{x:[true]}]}"},
      {"set a negative index", [](JsonDocument& d, const JsonDocument& o) { return d.SetElementCopy("l", -1, o); },
       false, "{o:{a:1,b:2},l:[1,2]}"},
      {"insert a member at a position",
       [](JsonDocument& d, const JsonDocument& o) { return d.InsertMemberCopy(u"o", u"c", 1, o); }, true,
       "{o:{a:1,c:{x:[true]},b:2},l:[1,2]}"},
      {"insert a member at the end",
       [](JsonDocument& d, const JsonDocument& o) { return d.InsertMemberCopy("o", "c", 2, o); }, true,
       "{o:{a:1,b:2,c:{x:[true]}},l:[1,2]}"},
      {"insert a member that exists moves it",
       [](JsonDocument& d, const JsonDocument& o) { return d.InsertMemberCopy("o", "b", 0, o); }, true,
       "{o:{b:{x:[true]},a:1},l:[1,2]}"},
      {"insert a member past the others",
       [](JsonDocument& d, const JsonDocument& o) { return d.InsertMemberCopy("o", "b", 2, o); }, false,
       "{o:{a:1,b:2},l:[1,2]}"},
      {"put all members", [](JsonDocument& d, const JsonDocument& o) { return d.PutMemberCopies("o", o); }, true,
       "{o:{a:1,b:2,x:[true]},l:[1,2]}"},
      {"append all elements of a non-array",
       [](JsonDocument& d, const JsonDocument& o) { return d.AppendElementCopies("l", o); }, false,
       "{o:{a:1,b:2},l:[1,2]}"},
  };
  for (const Case& c : cases) {
    // Target and source are parsed anew for each row, so no row sees what an earlier one changed.
    JsonDocument doc = Parsed(start);
    const JsonDocument source = Parsed(other);
    EXPECT_EQ(c.put(doc, source), c.succeeds) << c.name;
    EXPECT_EQ(test::DescribeTree(doc.Root()), c.after) << c.name;
    // A copy, not the node: the source is untouched and not shared.
    EXPECT_EQ(source.Root()->refCount(), 1) << c.name;
    EXPECT_EQ(source.Root()->parent(), nullptr) << c.name;
    // Writes into the target where some rows put their copy, turning its true into false. Were
    // nodes shared, the source would change as well. In the rows that put nothing at o.c the path
    // is made on the way, so the call must succeed there too.
    ASSERT_TRUE(doc.SetBoolAt("o.c.x[0]", false));
    EXPECT_EQ(test::DescribeTree(source.Root()), "{x:[true]}") << c.name;
  }
  // Without a root in the other document nothing is put.
  JsonDocument doc = Parsed(start);
  EXPECT_FALSE(doc.PutMemberCopy("o", "c", JsonDocument()));
  EXPECT_FALSE(doc.AppendCopy("l", JsonDocument()));
  EXPECT_EQ(test::DescribeTree(doc.Root()), "{o:{a:1,b:2},l:[1,2]}");
}

// A member that a later one of the same name replaces keeps its place in the
// member order, however the order was changed before: removals, moves and
// sorts shift members without telling them where they now stand. A model of
// the order (names and values in a vector) checks every step of a long
// random run, on objects parsed by both parsers, small and large.
TEST(DocumentCopyTest, ReplacementsKeepTheirPlaceAfterTheOrderChanged) {
  using Model = std::vector<std::pair<std::string, std::int64_t>>;
  // The rule under test in its plainest form: a name already present keeps its position and takes
  // the new value, an unknown name goes to the end.
  const auto put = [](Model& model, const std::string& name, std::int64_t value) {
    const auto found = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == name; });
    if (found != model.end()) {
      found->second = value;
    } else {
      model.emplace_back(name, value);
    }
  };
  // Writes the model in the format of DescribeTree, so the two can be compared as strings. The
  // size test places the commas: only before the first member is the text just "{", of length 1.
  const auto describe = [](const Model& model) {
    std::string out = "{";
    for (const auto& [name, value] : model) out += (out.size() > 1 ? "," : "") + name + ":" + std::to_string(value);
    return out + "}";
  };
  for (const int names : {6, 40}) {
    for (const char quote : {'"', '\''}) {
      // The seed depends only on the two loop values, so a failing run repeats exactly. Every draw
      // below comes from this one generator, and adding or moving a draw changes all steps after
      // it.
      std::mt19937 random(static_cast<unsigned>(names * 7 + quote));
      const auto name = [&] { return "k" + std::to_string(random() % names); };
      // The start: every name once, then repeats, read by the quick path or
      // (single quotes) the lenient parser.
      Model model;
      std::string text = "{";
      for (int i = 0; i < 2 * names; ++i) {
        // 7 shares no factor with 6 or 40, so the first half of the loop yields each name once;
        // for 40 the order starts k0, k7, k14, k21, k28, k35, k2. The second half draws names that
        // are all present already, so each of those entries is a replacement.
        const std::string n = i < names ? "k" + std::to_string((i * 7) % names) : name();
        text += (i > 0 ? "," : "") + std::string(1, quote) + n + quote + ":" + std::to_string(i);
        put(model, n, i);
      }
      JsonDocument doc = Parsed((text + "}").c_str());
      ASSERT_EQ(test::DescribeTree(doc.Root()), describe(model));
      for (std::int64_t step = 0; step < 1500; ++step) {
        const std::string n = name();
        switch (random() % 6) {
          case 0:
          case 1: {
            // The empty path means the root object. The step number is the value written, which
            // lets a mismatch be traced to the step that caused it.
            ASSERT_TRUE(doc.PutMemberCopy("", n, doc.NewInt64(step)));
            put(model, n, step);
            break;
          }
          case 2: {
            // Several at once, some replacing and some new.
            JsonDocument several = doc.NewObject();
            const std::string other = name();
            // Both names may be the same. In step 7 with k3 twice, the second call overwrites the
            // first and the object holds only k3:-7; the model puts 7 and then -7 and ends up the
            // same.
            ASSERT_TRUE(several.SetInt64At(n, step));
            ASSERT_TRUE(several.SetInt64At(other, -step));
            ASSERT_TRUE(doc.PutMemberCopies("", several));
            put(model, n, step);
            put(model, other, -step);
            break;
          }
          case 3: {
            // The name may be gone already; RemoveMember must then return false and change
            // nothing.
            const bool removed = doc.RemoveMember("", n);
            const auto found = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == n; });
            EXPECT_EQ(removed, found != model.end());
            if (found != model.end()) model.erase(found);
            break;
          }
          case 4: {
            const bool descending = random() % 2;
            ASSERT_TRUE(doc.SortByName("", descending));
            // Pairs compare by name first, and names are unique in the model, so the values never
            // decide. The order is that of the characters, not of the numbers: k10 comes before
            // k2.
            std::sort(model.begin(), model.end());
            if (descending) std::reverse(model.begin(), model.end());
            break;
          }
          case 5: {
            const auto found = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == n; });
            // The old entry goes first, because the position counts the other members only. Adding
            // 1 to the size allows the end as a position and avoids a division by zero when no
            // other member is left.
            if (found != model.end()) model.erase(found);
            const auto position = static_cast<std::int32_t>(random() % (model.size() + 1));
            ASSERT_TRUE(doc.InsertMemberCopy("", n, position, doc.NewInt64(step)));
            model.insert(model.begin() + position, {n, step});
            break;
          }
        }
        // ASSERT stops at the first difference; once tree and model disagree, later steps would
        // only repeat the failure.
        ASSERT_EQ(test::DescribeTree(doc.Root()), describe(model)) << "step " << step;
        // Checks lookup by name besides the order, since a removal or sort could leave the order
        // right and the lookup wrong.
        ASSERT_EQ(doc.GetInt64(n),
                  [&] {
                    for (const auto& [member, value] : model) {
                      if (member == n) return value;
                    }
                    // A name that is not there, as after a removal, reads as 0. The type is
                    // spelled out because both returns of the lambda must deduce the same one.
                    return std::int64_t{0};
                  }())
            << "step " << step;
      }
    }
  }
}

// The other document may be this very one, or share its tree.
TEST(DocumentCopyTest, CopiesFromTheSameTree) {
  JsonDocument doc = Parsed(R"({"a":{"b":[1]}})");
  // The target lies inside the source, and the put also turns the array at a.b into an object. The
  // copy still shows b as [1], so it has to be taken before the tree is changed.
  ASSERT_TRUE(doc.PutMemberCopy("a.b", "self", doc));
  EXPECT_EQ(test::DescribeTree(doc.Root()), "{a:{b:{self:{a:{b:[1]}}}}}");

  doc = Parsed(R"({"l":[1,2],"o":{"k":3}})");
  const JsonDocument list = doc.NodeAt("l");
  // Source and target are the same array. Just the two elements present at the start are appended,
  // giving [1,2,1,2]; following the growing list would not end.
  ASSERT_TRUE(doc.AppendElementCopies("l", list));
  ASSERT_TRUE(doc.PutMemberCopies("o", doc.NodeAt("o")));
  // The copy of o inside o.more has only k: the member being made does not appear in its own copy.
  ASSERT_TRUE(doc.PutMemberCopies("o.more", doc));
  EXPECT_EQ(test::DescribeTree(doc.Root()), "{l:[1,2,1,2],o:{k:3,more:{l:[1,2,1,2],o:{k:3}}}}");
}

// A member or element that a copy replaces is released; held from outside,
// it is left with no parent and no name.
TEST(DocumentCopyTest, ReplacedNodesHeldFromOutsideAreLeftLoose) {
  JsonDocument doc = Parsed(R"({"o":{"a":{"k":1}},"l":[[2]]})");
  const JsonDocument source = Parsed("0");
  const JsonDocument member = doc.NodeAt("o.a");
  const JsonDocument element = doc.NodeAt("l[0]");
  const JsonDocument merged = doc.NodeAt("o");
  ASSERT_TRUE(doc.PutMemberCopy("o", "a", source));
  ASSERT_TRUE(doc.SetElementCopy("l", 0, source));
  // Replaces the whole of o, which by now holds a:0 from the put above. That is why the node held
  // in merged reads {a:0} below and not the parsed content.
  ASSERT_TRUE(doc.MergeText("", R"({"o":1})", false));
  for (const JsonDocument* loose : {&member, &element, &merged}) {
    // A count of 1 means that the document held here is the only owner left and the tree has let
    // go of its reference.
    EXPECT_EQ(loose->Root()->refCount(), 1);
    EXPECT_EQ(loose->Root()->parent(), nullptr);
    EXPECT_FALSE(loose->Root()->hasKey());
  }
  EXPECT_EQ(test::DescribeTree(member.Root()), "{k:1}");
  EXPECT_EQ(test::DescribeTree(element.Root()), "[2]");
  EXPECT_EQ(test::DescribeTree(merged.Root()), "{a:0}");
  EXPECT_EQ(test::DescribeTree(doc.Root()), "{o:1,l:[0]}");
}

TEST(DocumentCopyTest, CopiesOutAreTreesOfTheirOwn) {
  JsonDocument doc = Parsed(R"({"a":{"n":1.50,"s":"x","l":[null,true]}})");
  JsonNode* a = doc.Root()->FindMember(u"a");
  // Adds a raw node, so that the copy is checked for this type as well as for number, string, null
  // and bool.
  ASSERT_TRUE(a->PutMember(u"raw", JsonNode::MakeRaw(a->heap(), u"<raw>")));
  JsonDocument copy = doc.CopyAt("a");
  ASSERT_NE(copy.Root(), nullptr);
  EXPECT_NE(copy.Root(), a);
  // The copy has a heap of its own, which lets it live on after the source drops its root below.
  // The bare pointer a must not be used after that.
  EXPECT_NE(copy.Root()->heap(), a->heap());
  EXPECT_EQ(copy.Root()->parent(), nullptr);
  EXPECT_FALSE(copy.Root()->hasKey());
  EXPECT_EQ(test::ExactTree(copy.Root()), test::ExactTree(doc.NodeAt(u"a").Root()));
  EXPECT_EQ(copy.TypeAt("raw"), JsonType::kRaw);
  EXPECT_EQ(copy.TextFormAt("raw"), "<raw>");
  // The number keeps its text form: 1.50 is not shortened to 1.5.
  EXPECT_EQ(copy.TextFormAt(u"n"), u"1.50");
  // The copy outlives the document it came from.
  doc.DropRoot();
  EXPECT_EQ(copy.GetText("s"), "x");
  EXPECT_EQ(JsonDocument().CopyAt("").Root(), nullptr);
  EXPECT_EQ(copy.CopyAt(u"missing").Root(), nullptr);
}

TEST(DocumentCopyTest, DocumentsHoldingANodeHoldThatVeryNode) {
  JsonDocument doc = Parsed(R"({"a":{"k":[1,2]}})");
  JsonNode* a = doc.Root()->FindMember(u"a");
  {
    const JsonDocument held[] = {doc.NodeAt("a"), doc.MemberAt(u"", u"a"), doc.ChildAt("", 0), doc.ParentAt("a.k")};
    for (const JsonDocument& h : held) EXPECT_EQ(h.Root(), a);
    // One reference from the tree and one from each of the four documents; when the array goes out
    // of scope only the tree's remains.
    EXPECT_EQ(a->refCount(), 5);
  }
  EXPECT_EQ(a->refCount(), 1);
  JsonDocument k = doc.ChildAt(u"a", 0);
  // k holds the array inside doc, not a copy. Setting index 5 of [1,2] extends it to six elements,
  // and doc sees that count at a.k.
  ASSERT_TRUE(k.SetInt64At("[5]", 6));
  EXPECT_EQ(doc.CountAt("a.k"), 6);
  EXPECT_EQ(doc.MemberAt("a", "missing").Root(), nullptr);
  EXPECT_EQ(doc.ChildAt("a.k", 6).Root(), nullptr);
}

TEST(DocumentSortTest, SortsAreStableAndLeaveLookupsWorking) {
  JsonDocument doc = Parsed(R"({"b":1,"a":2,"c":3,"B":0,"aa":4})");
  ASSERT_TRUE(doc.SortByName(""));
  // Names compare by character code, so "B" precedes "a", and "a" precedes the longer "aa".
  EXPECT_EQ(test::DescribeTree(doc.Root()), "{B:0,a:2,aa:4,b:1,c:3}");
  ASSERT_TRUE(doc.SortByName(u"", true));
  EXPECT_EQ(test::DescribeTree(doc.Root()), "{c:3,b:1,aa:4,a:2,B:0}");
  EXPECT_EQ(doc.GetInt64("aa"), 4);
  // An index also reaches the members of an object, by their current order: after the descending
  // sort the first is c, with 3.
  EXPECT_EQ(doc.GetInt64("[0]"), 3);
  EXPECT_FALSE(doc.SortByName("c"));

  // A comparison of k alone: equal ks keep their order. The caller's value
  // picks the direction and counts the calls.
  struct Direction {
    int sign;
    int calls;
  };
  // The lambda captures nothing; direction and call count travel through the void pointer. A
  // negative result puts the first node earlier. FindMember's result is used unchecked, so every
  // child sorted with this needs a member k.
  const NodeComparison byK = [](const JsonNode* first, const JsonNode* second, void* value) {
    auto* direction = static_cast<Direction*>(value);
    ++direction->calls;
    const auto k = [](const JsonNode* node) { return node->FindMember(u"k")->integerValue(); };
    return static_cast<std::int32_t>(direction->sign * (k(first) - k(second)));
  };
  doc = Parsed(R"([{"k":1,"i":0},{"k":0,"i":1},{"k":1,"i":2},{"k":0,"i":3},{"k":2,"i":4}])");
  Direction up{1, 0};
  ASSERT_TRUE(doc.Sort("", byK, &up));
  EXPECT_GT(up.calls, 0);
  EXPECT_EQ(test::DescribeTree(doc.Root()), "[{k:0,i:1},{k:0,i:3},{k:1,i:0},{k:1,i:2},{k:2,i:4}]");
  Direction down{-1, 0};
  ASSERT_TRUE(doc.Sort(u"", byK, &down));
  // Descending is not the ascending result reversed: among equal ks, i:0 still comes before i:2.
  EXPECT_EQ(test::DescribeTree(doc.Root()), "[{k:2,i:4},{k:1,i:0},{k:1,i:2},{k:0,i:1},{k:0,i:3}]");

  // Members are sorted in their order only.
  doc = Parsed(R"({"x":{"k":2},"y":{"k":1},"z":{"k":2}})");
  ASSERT_TRUE(doc.Sort("", byK, &up));
  EXPECT_EQ(test::DescribeTree(doc.Root()), "{y:{k:1},x:{k:2},z:{k:2}}");
  EXPECT_EQ(doc.GetInt64("z.k"), 2);
  // x.k is a number and has nothing to sort; the next call is refused for its null comparison.
  EXPECT_FALSE(doc.Sort("x.k", byK, &up));
  EXPECT_FALSE(doc.Sort("", nullptr, nullptr));
}

TEST(DocumentMergeTest, MergeFollowsItsRules) {
  struct Case {
    const char* name;
    const char* path;
    const char* text;
    bool addMissing;
    bool succeeds;
    const char* after;
  };
  const char* start = R"({"a":{"x":1,"y":{"deep":1,"keep":2}},"b":1,"s":"t"})";
  // In the first row y is an object on both sides and is merged member by member: deep becomes 9,
  // while new is dropped as missing. b is a number in the target, so {c:1} replaces it whole, c
  // included, even though addMissing is false.
  const Case cases[] = {
      {"only members both have", "", R"({"a":{"y":{"deep":9,"new":1},"z":4},"b":{"c":1},"n":5})", false, true,
       R"({a:{x:1,y:{deep:9,keep:2}},b:{c:1},s:"t"})"},
      {"with the missing ones added", "", R"({"a":{"y":{"deep":9,"new":1},"z":4},"b":{"c":1},"n":5})", true, true,
       R"({a:{x:1,y:{deep:9,keep:2,new:1},z:4},b:{c:1},s:"t",n:5})"},
      {"an object replaced by a scalar", "", R"({"a":[1]})", false, true, R"({a:[1],b:1,s:"t"})"},
      {"into a nested object", "a.y", R"({"keep":{"z":1}})", false, true,
       R"({a:{x:1,y:{deep:1,keep:{z:1}}},b:1,s:"t"})"},
      {"into a path being made", "m.n", R"({"k":1})", true, true,
       R"({a:{x:1,y:{deep:1,keep:2}},b:1,s:"t",m:{n:{k:1}}})"},
      {"a text that is no object", "", "[1]", true, false, R"({a:{x:1,y:{deep:1,keep:2}},b:1,s:"t"})"},
      {"a text that does not parse", "", R"({"b":)", true, false, R"({a:{x:1,y:{deep:1,keep:2}},b:1,s:"t"})"},
  };
  for (const Case& c : cases) {
    JsonDocument doc = Parsed(start);
    EXPECT_EQ(doc.MergeText(std::string_view(c.path), std::string_view(c.text), c.addMissing), c.succeeds) << c.name;
    EXPECT_EQ(test::DescribeTree(doc.Root()), c.after) << c.name;
    JsonDocument wide = Parsed(start);
    // Widens char by char, which gives correct UTF-16 only for ASCII; a row with other characters
    // would need a real conversion.
    const std::u16string path(c.path, c.path + std::char_traits<char>::length(c.path));
    const std::u16string text(c.text, c.text + std::char_traits<char>::length(c.text));
    EXPECT_EQ(wide.MergeText(path, text, c.addMissing), c.succeeds) << c.name;
    EXPECT_EQ(test::DescribeTree(wide.Root()), c.after) << c.name;
  }
}

}  // namespace
}  // namespace jdsales
