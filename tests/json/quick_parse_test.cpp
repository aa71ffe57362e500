// Plain JSON is read by a quick path that must build exactly the tree the
// lenient scanner builds, down to hash chains and capacities, and must leave
// every other text to the lenient scanner untouched. Each text here is read
// both ways and the results compared; then the whole release of a parsed
// tree is checked against nodes that are still held elsewhere.
#include <gtest/gtest.h>

#include <cstring>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

#include "json/describe_tree.h"
#include "json/document/json_document.h"
#include "json/json_data.h"
#include "json/memory/arena_heap.h"
#include "json/parse/parser.h"
#include "json/tree/tree_walk.h"
#include "json/write/deep_copy.h"
#include "platform/gbk_decode.h"
#include "platform/text.h"

namespace jdsales {
namespace {

// The tree's content plus what only its containers show: bucket counts,
// thresholds, the names in every hash chain in chain order, list
// capacities, and whether every link and count is as a parsed tree has it.
std::string Picture(const JsonNode* root) {
  std::string out = Utf16ToUtf8(test::ExactTree(root));
  WalkTree(
      root,
      [&out, root](const JsonNode* node, std::int32_t) {
        if (node != root && node->refCount() != 1) out += "|count" + std::to_string(node->refCount());
        if (node->type() == JsonType::kInteger) out += "|i" + std::to_string(node->integerValue());
        if (node->type() == JsonType::kReal) {
          std::uint64_t bits = 0;
          const double value = node->realValue();
          std::memcpy(&bits, &value, sizeof bits);
          out += "|r" + std::to_string(bits);
        }
        if (const NodeList* children = node->Children()) {
          for (const JsonNode* child : *children) {
            if (child->parent() != node) out += "|bad parent";
          }
        }
        if (const MemberTable* table = node->members()) {
          out += "|B" + std::to_string(table->bucketCount()) + "/" + std::to_string(table->growThreshold()) + "/" +
                 std::to_string(table->count()) + "/cap" + std::to_string(table->order().capacity());
          for (std::int32_t b = 0; b < table->bucketCount(); ++b) {
            for (const JsonNode* m = table->BucketHead(b); m; m = m->nextInBucket()) {
              out += " " + std::to_string(b) + ":" + Utf16ToUtf8(m->key());
              if (m->keyHash() != KeyHash(m->key())) out += "(bad hash)";
            }
          }
        } else if (const NodeList* list = node->elements()) {
          out += "|cap" + std::to_string(list->capacity()) + "/" + std::to_string(list->count());
        }
        return true;
      },
      [](const JsonNode*, std::int32_t) {});
  return out;
}

struct Reading {
  ParseOutcome outcome;
  std::string picture;
};

template <typename Parse>
Reading ReadWith(Parse parse, const std::u16string& text, bool decodeEscapes, const std::u16string* before) {
  NodeHolder root = MakeOwnRoot();
  if (before) parse(root.get(), before->c_str(), static_cast<std::int32_t>(before->size()), decodeEscapes);
  const ParseOutcome outcome = parse(root.get(), text.c_str(), static_cast<std::int32_t>(text.size()), decodeEscapes);
  return Reading{outcome, Picture(root.get())};
}

// A root that held 40 members of 27 names: emptied before its tree was made,
// it must still take the shape that tree would have left.
std::u16string RepeatingMembers() {
  std::u16string text = u"{";
  for (int i = 0; i < 40; ++i) {
    text += (i ? u",\"r" : u"\"r") + Utf8ToUtf16(std::to_string(i % 3 == 2 ? i / 3 : i)) + u"\":1";
  }
  return text + u"}";
}

// Reads `text` both ways, on a fresh root and on roots that held another
// text. The trees of the quick path are the ones made from its tape when the
// picture first looks at them.
void ExpectSameBothWays(const std::u16string& text, const std::string& label) {
  const std::u16string before =
      u"{\"x0\":0,\"x1\":1,\"x2\":2,\"x3\":3,\"x4\":4,\"x5\":5,\"x6\":6,\"x7\":7,\"x8\":8,"
      u"\"x9\":[1,2,3,4,5,6,7,8,9,10]}";
  static const std::u16string repeating = RepeatingMembers();
  for (const std::u16string* prior : {static_cast<const std::u16string*>(nullptr), &before, &repeating}) {
    for (bool decode : {false, true}) {
      const Reading quick = ReadWith(ParseWide, text, decode, prior);
      const Reading lenient = ReadWith(ParseWideLenient, text, decode, prior);
      const std::string where = label + (decode ? " (decoding)" : "") + (prior ? " (reused root)" : "");
      EXPECT_EQ(quick.outcome.code, lenient.outcome.code) << where;
      EXPECT_EQ(quick.outcome.position, lenient.outcome.position) << where;
      EXPECT_EQ(quick.picture, lenient.picture) << where;
    }
  }
}

// Names that all share one KeyHash (see the member table's test), with some
// of them repeated; enough of them to make one long chain.
std::string CollidingMembers(int count, const std::string& tail) {
  std::u16string text = u"{";
  for (int i = 0; i < count; ++i) {
    const int which = i % 4 == 3 ? i / 2 : i;
    std::u16string name;
    for (int unit = 0, n = which; unit < 5; ++unit, n /= 9) name += static_cast<char16_t>(0x4EFF + (n % 9) * 0xE1);
    text += (i ? u",\"" : u"\"") + name + u"\":" + Utf8ToUtf16(std::to_string(i));
  }
  return Utf16ToUtf8(text) + tail;
}

std::string ManyMembers(int count, const std::string& tail) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
  return text + tail;
}

TEST(QuickParseTest, EveryTextReadsAsTheLenientScannerReadsIt) {
  const std::vector<std::string> texts = {
      // Plain JSON.
      R"({"code":0,"msg":"成功","data":{"totalUV":123456,"list":[1,2.5,"x",true,false,null,{},[]]}})",
      R"([1,[2,[3,[4,[5,{"a":[{"b":{}}]}]]]]])",
      " \t\r\n{ \"a\" : 1 , \"b\" :[ 1 , 2 ] }\r\n ",
      "{}",
      "[]",
      "[{}]",
      "{\"a\":{}}",
      "[[],[[]]]",
      // Later members of the same name, scalars and containers.
      R"({"a":1,"b":2,"a":3})",
      R"({"a":{"x":1},"b":2,"a":[1]})",
      R"({"a":[1,2],"a":{"y":{"z":1}},"a":"s"})",
      // Escapes in names and strings.
      R"({"\nkey":"\nvalue","k\n":"v\n","\r\n":"a\r\nb"})",
      R"({"\u0041\u00e9":"\u0041\u4e2d","q\"":"\"\\\/\b\f\t"})",
      R"({"a":"\u00"})",
      R"({"a":"\u41"})",
      R"({"\u41":1})",
      R"({"a":"x\)",
      R"(["\q","\u12G4"])",
      // Numbers.
      "[0,-0,1,-1,123456789012345678,1234567890123456789,-9223372036854775808,9223372036854775807]",
      "[9223372036854775808,-9223372036854775809,99999999999999999999999]",
      "[1.5,-2.25e3,1E-300,1e400,-1e-400,0.1,1.7976931348623157e308,5e-324]",
      "[01,-,1.2.3,1e,1e+,+1,.5,1x,2-1,1e5e5]",
      // Literals and their near misses.
      "[true,false,null]",
      "[truex]",
      "[nul]",
      "[True]",
      "{\"a\":tru}",
      // Leniencies the quick path leaves to the lenient scanner.
      "{'a':'b'}",
      "{a:1}",
      "{\"a\":1,}",
      "[1,,2]",
      "[1,]",
      "[,1]",
      "{\"a\":{}\"b\":1}",
      "[[]{}]",
      "{\"a\":1}{\"b\":2}",
      "{\"a\":1} [3]",
      "[1] x",
      "{\"it's\":1}",
      "{\"a\":\"it's\"}",
      "[1 2]",
      // Errors.
      "{\"\":1}",
      "{\"a\" 1}",
      "{\"a\":}",
      "[",
      "{\"a\":[1,2}",
      "]",
      "}",
      "{\"a\":1]",
      "[1}",
      "{\"a\":1,\"b\"}",
      "\"top\"",
      "42",
      "null",
      "   ",
      "{\"a\":\"unterminated}",
      // A root that grows before the text turns out not to be plain.
      ManyMembers(30, ",}"),
      ManyMembers(30, "}x"),
      ManyMembers(9, ",'z':1}"),
      "[1,2,3,4,5,6,7,8,9,10,x]",
      "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,]",
      // Wide and deep.
      ManyMembers(100, "}"),
      ManyMembers(1000, "}"),
      CollidingMembers(300, "}"),
      CollidingMembers(300, ",}"),
      std::string(200, '[') + std::string(200, ']'),
  };
  for (const std::string& text : texts) ExpectSameBothWays(Utf8ToUtf16(text), text.substr(0, 80));
}

// Each number alone, in an array and as a member, so that none is hidden
// behind an earlier one that sends the whole text the lenient way.
TEST(QuickParseTest, EveryNumberReadsAsTheLenientScannerReadsIt) {
  const std::vector<std::string> numbers = {"0",
                                            "-0",
                                            "7",
                                            "-7",
                                            "01",
                                            "-01",
                                            "00",
                                            "-",
                                            "--1",
                                            "-+1",
                                            "1-",
                                            "123456789012345678",
                                            "-123456789012345678",
                                            "1234567890123456789",
                                            "-9223372036854775808",
                                            "9223372036854775807",
                                            "9223372036854775808",
                                            "-9223372036854775809",
                                            "99999999999999999999999",
                                            "0.0",
                                            "-0.0",
                                            "1.5",
                                            "1.",
                                            ".5",
                                            "-.5",
                                            "1.e5",
                                            "1.5e",
                                            "1.5e+",
                                            "1.5e-",
                                            "1e5",
                                            "1E5",
                                            "1e+5",
                                            "1e-5",
                                            "1E-0005",
                                            "2.5e3",
                                            "1.2.3",
                                            "1e5e5",
                                            "1e5.5",
                                            "1-2",
                                            "1+2",
                                            "0.1",
                                            "0.30000000000000004",
                                            "1.7976931348623157e308",
                                            "1.7976931348623157e309",
                                            "4.9e-324",
                                            "2e-324",
                                            "-1e400",
                                            "1e-400",
                                            "123456789012345678901234567890.5",
                                            "-65.613616999999977",
                                            "1x",
                                            "1 2",
                                            "+1"};
  for (const std::string& number : numbers) {
    ExpectSameBothWays(Utf8ToUtf16("[" + number + "]"), "[" + number + "]");
    ExpectSameBothWays(Utf8ToUtf16("{\"k\":" + number + ",\"n\":1}"), "member " + number);
  }
}

TEST(QuickParseTest, JsonTestSuiteAndCorpusReadAsTheLenientScannerReadsThem) {
  for (const auto& [name, bytes] : test::JsonSuiteAndCorpus(".gbk.json")) {
    const std::u16string wide = DecodeGbk(bytes.substr(0, bytes.find('\0')));
    if (wide.empty()) continue;
    for (bool decode : {false, true}) {
      const Reading quick = ReadWith(ParseWide, wide, decode, nullptr);
      const Reading lenient = ReadWith(ParseWideLenient, wide, decode, nullptr);
      EXPECT_EQ(quick.outcome.code, lenient.outcome.code) << name;
      EXPECT_EQ(quick.outcome.position, lenient.outcome.position) << name;
      EXPECT_TRUE(quick.picture == lenient.picture) << name;
    }
  }
}

// A small object's hash chains are made only when something needs them;
// every change to it must then give what it gives on a tree whose chains
// were made as it was read.
TEST(QuickParseTest, ChangesToParsedObjectsMatchTheLenientlyReadOnes) {
  // One-letter names hash to their code: a, l, w share bucket 9 of 11 and
  // b, m, x bucket 10, so the order within chains shows.
  const std::u16string text = u"{\"a\":1,\"l\":{\"b\":1,\"m\":2,\"x\":3},\"w\":[1],\"b\":\"s\",\"a\":5}";
  using Change = void (*)(JsonNode * object);
  const std::vector<std::pair<const char*, Change>> changes = {
      {"look up", [](JsonNode* o) { o->FindMember(u"m"); }},
      {"put new names past the growth point",
       [](JsonNode* o) {
         for (char16_t c = u'k'; c <= u't'; ++c) {
           o->PutMember(std::u16string(1, c), JsonNode::MakeInteger(o->heap(), c));
         }
       }},
      {"replace a member", [](JsonNode* o) { o->PutMember(u"b", JsonNode::MakeNull(o->heap())); }},
      {"take a member out",
       [](JsonNode* o) {
         JsonNode* member = o->ChildAt(1);
         member->Detach();
         member->Release();
       }},
      {"move a member", [](JsonNode* o) { o->MoveMember(o->ChildAt(2), 0); }},
      {"reorder the members",
       [](JsonNode* o) {
         NodeList* order = o->MutableChildren();
         for (std::int32_t i = 0, j = order->count() - 1; i < j; ++i, --j) {
           JsonNode* first = order->Get(i);
           order->Set(i, order->Get(j));
           order->Set(j, first);
         }
       }},
      {"empty it", [](JsonNode* o) { o->Empty(); }},
  };
  for (const auto& [label, change] : changes) {
    for (bool nested : {false, true}) {
      std::string pictures[2];
      int k = 0;
      for (auto parse : {ParseWide, ParseWideLenient}) {
        NodeHolder root = MakeOwnRoot();
        parse(root.get(), text.c_str(), static_cast<std::int32_t>(text.size()), false);
        JsonNode* object = nested ? root.get()->FindMember(u"l") : root.get();
        change(object);
        // Looked up after the change, and then the whole picture.
        pictures[k++] = (object->FindMember(u"x") ? "x;" : "-;") + Picture(root.get());
      }
      EXPECT_EQ(pictures[0], pictures[1]) << label << (nested ? " (nested)" : "");
    }
  }
}

// Memory running out at any point of a parse: the parse fails as out of
// memory or succeeds on what it got, the tree stays whole, and releasing it
// gives every block back.
TEST(QuickParseTest, RunningOutOfMemoryAnywhereLosesNoBlock) {
  std::string members;
  for (int i = 0; i < 12; ++i) members += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
  // Names, strings and number texts too long to share their node's block.
  const std::u16string text =
      Utf8ToUtf16(R"({"a":{"x":1,"x":[1,2,3],"y":"s"},"b":[{"k":true},[null]],"long":")" + std::string(17000, 'z') +
                  "\",\"" + std::string(2100, 'k') + "\":" + std::string(70, '7') + ".5" + members + "}");
  bool succeeded = false;
  for (std::size_t allowed = 0; allowed < 200 && !succeeded; ++allowed) {
    test::RefusingHeap heap(allowed);
    JsonNode* root = JsonNode::MakeObject(&heap);
    if (!root) continue;
    const ParseOutcome outcome = ParseWide(root, text.c_str(), static_cast<std::int32_t>(text.size()), false);
    EXPECT_TRUE(outcome.code == ParseCode::kOk || outcome.code == ParseCode::kNoMemory)
        << allowed << ": " << static_cast<int>(outcome.code);
    succeeded = outcome.code == ParseCode::kOk;
    Picture(root);  // every link still in place
    root->Release();
    EXPECT_EQ(heap.blocks(), 0u) << "allowed " << allowed;
  }
  EXPECT_TRUE(succeeded);
}

// A tree its heap holds alone goes in one piece with its root; anything that
// lets a node of it live on elsewhere must stop that.
TEST(QuickParseTest, WholeReleaseOnlyWhileNothingElseHoldsTheTree) {
  constexpr const char* kText = R"({"data":{"totalUV":5,"list":[1,{"k":"v"}]},"msg":"ok"})";
  const auto soleTree = [](const JsonDocument& doc) {
    ArenaHeap* arena = ArenaHeap::From(doc.Root()->heap());
    return arena && arena->HoldsOnlyTreeOf(doc.Root());
  };
  {
    JsonDocument doc;
    ASSERT_TRUE(doc.ParseText(kText));
    EXPECT_TRUE(soleTree(doc));
    // Reading does not end it; a lenient text does not start it.
    EXPECT_EQ(doc.GetInt64("data.totalUV"), 5);
    EXPECT_TRUE(soleTree(doc));
    JsonDocument lenient;
    ASSERT_TRUE(lenient.ParseText("{'a':1}"));
    EXPECT_FALSE(soleTree(lenient));
  }
  // A member handed out, a node made on the tree's heap, a member taken out:
  // each outlives the document that parsed it.
  JsonDocument member;
  JsonDocument made;
  NodeHolder taken;
  {
    JsonDocument doc;
    ASSERT_TRUE(doc.ParseText(kText));
    member = doc.NodeAt("data.list");
    EXPECT_FALSE(soleTree(doc));
  }
  {
    JsonDocument doc;
    ASSERT_TRUE(doc.ParseText(kText));
    made = doc.NewString(u"made");
    EXPECT_FALSE(soleTree(doc));
  }
  {
    JsonDocument doc;
    ASSERT_TRUE(doc.ParseText(kText));
    JsonNode* data = doc.Root()->FindMember(u"data");
    data->Detach();
    taken = NodeHolder::Adopt(data);  // the reference the object held passes to us
    EXPECT_FALSE(soleTree(doc));
  }
  EXPECT_EQ(test::DescribeTree(member.Root()), "[1,{k:\"v\"}]");
  EXPECT_EQ(test::DescribeTree(made.Root()), "\"made\"");
  EXPECT_EQ(test::DescribeTree(taken.get()), "{totalUV:5,list:[1,{k:\"v\"}]}");
  // A document reparsed while a member of its last tree is still held.
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(kText));
  JsonDocument held = doc.NodeAt("data");
  ASSERT_TRUE(doc.ParseText(kText));
  EXPECT_FALSE(soleTree(doc));
  doc = JsonDocument();
  EXPECT_EQ(held.GetInt64("totalUV"), 5);
}

}  // namespace
}  // namespace jdsales
