// The document handle: sharing, replacing and reusing roots, deep texts, and
// the JSONTestSuite parsing files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/describe_tree.h"
#include "json/document/json_document.h"
#include "json/json_data.h"
#include "json/parse/parser.h"
#include "json/tree/path.h"
#include "platform/gbk_decode.h"

namespace jdsales {
namespace {

constexpr const char* kReply = R"({"code":0,"data":{"totalUV":12345,"list":[]},"msg":"ok"})";

TEST(JsonDocumentTest, CopiesShareOneTree) {
  JsonDocument first;
  ASSERT_TRUE(first.ParseText(kReply));
  JsonDocument second(first);
  EXPECT_EQ(second.Root(), first.Root());
  EXPECT_EQ(first.Root()->refCount(), 2);
  // A parse through either handle changes what both read.
  ASSERT_TRUE(second.ParseText(R"({"data":{"totalUV":7}})"));
  EXPECT_EQ(first.GetInt64("data.totalUV"), 7);
  // CreateFromText gives only that handle a new root.
  ASSERT_TRUE(first.CreateFromText(R"({"data":{"totalUV":8}})"));
  EXPECT_NE(first.Root(), second.Root());
  EXPECT_EQ(first.GetInt64("data.totalUV"), 8);
  EXPECT_EQ(second.GetInt64("data.totalUV"), 7);
  EXPECT_EQ(second.Root()->refCount(), 1);
  // Assignment shares too; the replaced tree is released.
  JsonDocument third;
  third = second;
  EXPECT_EQ(second.Root()->refCount(), 2);
  {
    JsonDocument doomed(third);
    EXPECT_EQ(third.Root()->refCount(), 3);
  }
  EXPECT_EQ(third.Root()->refCount(), 2);
}

TEST(JsonDocumentTest, DestroyingOneHandleLeavesTheTreeToTheOther) {
  auto* first = new JsonDocument();
  ASSERT_TRUE(first->ParseText(kReply));
  JsonDocument second(*first);
  delete first;
  EXPECT_EQ(second.GetInt64("data.totalUV"), 12345);
  EXPECT_EQ(second.Root()->refCount(), 1);
}

// A node taken out of a document's tree outlives the document, and with it
// the heap it was made on.
TEST(JsonDocumentTest, NodeReferencedFromOutsideOutlivesItsDocument) {
  JsonNode* data = nullptr;
  {
    JsonDocument doc;
    ASSERT_TRUE(doc.ParseText(kReply));
    data = doc.Root()->FindMember(u"data");
    data->AddRef();
    ASSERT_TRUE(doc.ParseText(R"({"data":1})"));  // the old member is let go
    EXPECT_EQ(doc.GetInt64("data"), 1);
  }
  EXPECT_EQ(data->parent(), nullptr);
  EXPECT_FALSE(data->hasKey());
  EXPECT_EQ(test::DescribeTree(data), "{totalUV:12345,list:[]}");
  ASSERT_TRUE(data->PutMember(u"more", JsonNode::MakeString(data->heap(), u"x")));
  EXPECT_EQ(data->Release(), 0);
}

TEST(JsonDocumentTest, RootlessCopiesDoNotShareALaterRoot) {
  JsonDocument first;
  JsonDocument second(first);
  EXPECT_EQ(first.Root(), nullptr);
  ASSERT_TRUE(first.ParseText("[1]"));
  EXPECT_EQ(second.Root(), nullptr);
  EXPECT_EQ(second.GetInt64("[0]"), 0);
}

TEST(JsonDocumentTest, CreateFromTextWithoutParsingLeavesAnEmptyObject) {
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText("[1,2]"));
  ParseCode error = ParseCode::kNoMemory;
  std::int32_t position = 98;
  EXPECT_TRUE(doc.CreateFromText("[3]", false, false, error, position));
  EXPECT_EQ(error, ParseCode::kNoMemory);
  EXPECT_EQ(position, 98);
  EXPECT_EQ(test::DescribeTree(doc.Root()), "{}");
  EXPECT_FALSE(doc.CreateFromText(R"({"a":)", true, false, error, position));
  EXPECT_EQ(error, ParseCode::kBadToken);
  EXPECT_EQ(position, 5);
  EXPECT_TRUE(doc.CreateFromText("[3]", true, false, error, position));
  EXPECT_EQ(error, ParseCode::kOk);
  EXPECT_EQ(doc.GetInt64("[0]"), 3);
}

TEST(JsonDocumentTest, ParseTextStopsAtTheFirstZeroByte) {
  JsonDocument doc;
  ParseCode error = ParseCode::kOk;
  std::int32_t position = 0;
  EXPECT_TRUE(doc.ParseText(std::string("[1]\0garbage", 11), false, error, position));
  EXPECT_EQ(doc.GetInt64("[0]"), 1);
  EXPECT_FALSE(doc.ParseText(std::string("\0[1]", 4), false, error, position));
  EXPECT_EQ(error, ParseCode::kNoText);
}

// The batch query parses every reply into one document: nothing may pile up,
// whatever mix of replies and failures it sees.
TEST(JsonDocumentTest, OneRootServesManyParses) {
  const std::pair<std::string, std::int64_t> replies[] = {
      {R"({"data":{"totalUV":1}})", 1},
      {R"({"data":{"totalUV":"2","extra":[1,2,{"x":[]}]}})", 2},
      {R"({"data":{"totalUV":3)", 0},
      {"<html>login</html>", 0},
      {R"([{"data":{"totalUV":4}}])", 0},
      {"", 0},
      {R"({"data":{"totalUV":5},"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9})", 5},
      {R"({"data":{"totalUV":6.5}})", 6},
  };
  test::CountingHeap heap;
  JsonNode* root = JsonNode::MakeObject(&heap);
  // The root keeps its buckets once a reply has made them (the first round
  // makes them part way through); from the second round on, every reply
  // must leave exactly what it left the round before.
  std::vector<std::size_t> secondRound;
  for (int round = 0; round < 50; ++round) {
    for (std::size_t i = 0; i < std::size(replies); ++i) {
      const std::u16string wide = DecodeGbk(replies[i].first);
      ParseWide(root, wide.c_str(), static_cast<std::int32_t>(wide.size()), false);
      EXPECT_EQ(ReadInt64(ResolvePath(root, u"data.totalUV")), replies[i].second) << replies[i].first;
      if (round == 1) {
        secondRound.push_back(heap.blocks());
      } else if (round > 1) {
        EXPECT_EQ(heap.blocks(), secondRound[i]) << "round " << round << ": " << replies[i].first;
      }
    }
  }
  root->Release();
  EXPECT_EQ(heap.blocks(), 0u);

  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(kReply));
  JsonNode* kept = doc.Root();
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(doc.ParseText(replies[i % std::size(replies)].first), i % 8 != 2 && i % 8 != 3 && i % 8 != 5);
    EXPECT_EQ(doc.GetInt64("data.totalUV"), replies[i % std::size(replies)].second);
  }
  EXPECT_EQ(doc.Root(), kept);
}

TEST(JsonDocumentTest, MillionNestedArraysParseReadAndFree) {
  constexpr std::size_t kDepth = 1000000;
  std::string text(kDepth, '[');
  text += "7";
  text.append(kDepth, ']');
  std::string path;
  path.reserve(kDepth * 3);
  for (std::size_t i = 1; i < kDepth; ++i) path += "[0]";
  {
    JsonDocument doc;
    ParseCode error = ParseCode::kOk;
    std::int32_t position = -1;
    ASSERT_TRUE(doc.ParseText(text, false, error, position));
    EXPECT_EQ(error, ParseCode::kOk);
    EXPECT_EQ(doc.GetInt64(path + "[0]"), 7);
    EXPECT_EQ(doc.GetInt64(path + "[1]"), 0);
    // The same text unclosed: -5, the deep tree emptied again.
    EXPECT_FALSE(doc.ParseText(text.substr(0, text.size() - 1), false, error, position));
    EXPECT_EQ(error, ParseCode::kUnclosed);
    EXPECT_EQ(position, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(doc.GetInt64(path + "[0]"), 0);
    ASSERT_TRUE(doc.ParseText(text));
  }  // destroying the document frees the whole tree
  std::string objects;
  for (std::size_t i = 0; i < kDepth / 4; ++i) objects += "{\"a\":";
  objects += "1";
  objects.append(kDepth / 4, '}');
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseText(objects));
  EXPECT_EQ(doc.Root()->ChildAt(0)->ChildAt(0)->type(), JsonType::kObject);
}

// Every JSONTestSuite parsing case, as it stands: the parser is lenient, so
// what matters is that none crashes, hangs or leaves a block behind, and that
// valid JSON parses except where this system's documented rules differ.
TEST(JsonDocumentTest, JsonTestSuiteFilesParseWithoutCrashOrLeak) {
  // Valid JSON that the rules reject: an empty member name.
  const std::vector<std::string> validButRejected = {"y_object_empty_key.json"};
  const std::vector<test::DataFile> files = test::JsonTestSuiteCases();
  ASSERT_GT(files.size(), 300u);
  std::vector<std::string> rejectedValid;
  for (const auto& [name, bytes] : files) {
    test::CountingHeap heap;
    JsonNode* root = JsonNode::MakeObject(&heap);
    const std::u16string wide = DecodeGbk(bytes.substr(0, bytes.find('\0')));
    const ParseOutcome outcome = ParseWide(root, wide.c_str(), static_cast<std::int32_t>(wide.size()), true);
    if (outcome.code != ParseCode::kOk) {
      EXPECT_LE(outcome.position, static_cast<std::int32_t>(wide.size()) + 1) << name;
      EXPECT_GE(outcome.position, 0) << name;
      if (name[0] == 'y') rejectedValid.push_back(name);
    }
    root->Release();
    EXPECT_EQ(heap.blocks(), 0u) << name;
    JsonDocument doc;
    doc.ParseText(bytes);
    doc.GetInt64("a[0]");
  }
  EXPECT_EQ(rejectedValid, validButRejected);
}

}  // namespace
}  // namespace jdsales
