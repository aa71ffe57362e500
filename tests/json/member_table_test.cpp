// Member tables and node lists: hashing, bucket growth, member order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "json/describe_tree.h"
#include "json/tree/json_node.h"
#include "json/tree/member_table.h"
#include "json/tree/node_list.h"

namespace jdsales {
namespace {

std::u16string Name(int i) {
  return u"m" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + std::u16string(i / 26, u'x');
}

TEST(KeyHashTest, HashesUtf16LittleEndianBytesFromTheLast) {
  EXPECT_EQ(KeyHash(u"abc"), 91522854u);
  EXPECT_EQ(KeyHash(u""), 0u);
  // U+4E2D: bytes 2D 4E, taken as 4E then 2D.
  EXPECT_EQ(KeyHash(u"\u4E2D"), 0x4Eu * 31u + 0x2Du);
  auto table = MemberTable::Create(ProcessHeap());
  EXPECT_EQ(table->BucketOf(KeyHash(u"abc")), 5);
  MemberTable::Destroy(table);
}

// The byte-by-byte definition, to hold the quicker unit-by-unit form to it
// on long names and names above the ASCII range, where the sum wraps.
std::uint32_t KeyHashByBytes(std::u16string_view name) {
  std::uint32_t hash = 0;
  for (std::size_t i = name.size(); i-- > 0;) {
    hash = hash * 31u + (name[i] >> 8);
    hash = hash * 31u + (name[i] & 0xFFu);
  }
  return hash;
}

TEST(KeyHashTest, AgreesWithTheByteByByteDefinition) {
  std::u16string longName;
  for (int i = 0; i < 300; ++i) longName += static_cast<char16_t>(0x20 + i * 211 % 0xFFDF);
  for (const std::u16string& name : {std::u16string(u"totalUV"), std::u16string(u"\u4E2D\u6587key"),
                                     std::u16string{0xFFFF, 0x0001, 0xD83D, 0xDE00}, longName}) {
    EXPECT_EQ(KeyHash(name), KeyHashByBytes(name));
  }
  EXPECT_EQ(KeyHash(u"\u4E2D\u6587key"), 4181825770u);
}

// Bucket indexes are taken without a division; they must be the remainder
// for every hash at every bucket count a table can grow to.
TEST(MemberTableTest, BucketIndexIsTheRemainderAtEveryGrowth) {
  MemberTable* table = MemberTable::Create(ProcessHeap(), 0);
  std::vector<JsonNode*> members;
  const std::vector<std::uint32_t> hashes = {
      0u, 1u, 10u, 11u, 91522854u, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 2654435761u, 4181825770u};
  for (int i = 0; i < 5000; ++i) {
    const std::int32_t buckets = table->bucketCount();  // 0 until the first put
    for (std::uint32_t hash : buckets > 0 ? hashes : std::vector<std::uint32_t>{}) {
      ASSERT_EQ(table->BucketOf(hash),
                static_cast<std::int32_t>((hash & 0x7FFFFFFFu) % static_cast<std::uint32_t>(buckets)))
          << buckets << " buckets, hash " << hash;
    }
    JsonNode* replaced = nullptr;
    JsonNode* member = JsonNode::MakeNull(ProcessHeap());
    members.push_back(member);
    ASSERT_EQ(table->Put(Name(i), member, &replaced), MemberTable::PutResult::kAdded);
  }
  EXPECT_GT(table->bucketCount(), 5000);
  MemberTable::Destroy(table);
  for (JsonNode* member : members) member->Release();
}

TEST(MemberTableTest, RejectsBadBucketCountsAndLoadFactors) {
  EXPECT_EQ(MemberTable::Create(ProcessHeap(), -1), nullptr);
  EXPECT_EQ(MemberTable::Create(ProcessHeap(), 11, 0.0f), nullptr);
  EXPECT_EQ(MemberTable::Create(ProcessHeap(), 11, 0.0000001f), nullptr);
  MemberTable* table = MemberTable::Create(ProcessHeap(), 11, 0.5f);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->growThreshold(), 5);
  MemberTable::Destroy(table);
}

TEST(MemberTableTest, GrowsBeforeTheNinthMemberAndKeepsOrder) {
  test::CountingHeap heap;
  JsonNode* object = JsonNode::MakeObject(&heap);
  MemberTable* table = object->members();
  EXPECT_EQ(table->bucketCount(), 11);
  EXPECT_EQ(table->growThreshold(), 8);
  struct Step {
    int members;
    int buckets;
    int threshold;
  };
  const Step steps[] = {{8, 11, 8}, {9, 23, 17}, {17, 23, 17}, {18, 47, 35}, {36, 95, 71}, {72, 191, 143}};
  int put = 0;
  for (const Step& step : steps) {
    for (; put < step.members; ++put) ASSERT_TRUE(object->PutMember(Name(put), JsonNode::MakeInteger(&heap, put)));
    EXPECT_EQ(table->count(), step.members);
    EXPECT_EQ(table->bucketCount(), step.buckets) << step.members << " members";
    EXPECT_EQ(table->growThreshold(), step.threshold);
  }
  for (int i = 0; i < put; ++i) {
    const JsonNode* member = table->order().Get(i);
    EXPECT_TRUE(member->key() == Name(i));
    EXPECT_EQ(member->integerValue(), i);
    EXPECT_EQ(object->FindMember(Name(i)), member);
  }
  EXPECT_EQ(object->FindMember(u"missing"), nullptr);
  object->Release();
  EXPECT_EQ(heap.blocks(), 0u);
}

// Growth walks the old buckets first to last and each chain from its head,
// moving every node to the head of its new chain; the chains therefore come
// out in a fixed order that this model of the rule predicts.
TEST(MemberTableTest, GrowthMovesChainsInTheOrderOfTheOldBuckets) {
  JsonNode* object = JsonNode::MakeObject(ProcessHeap());
  const int kMembers = 40;  // grows 11 -> 23 -> 47
  std::vector<std::vector<std::u16string>> model(11);
  const auto bucketOf = [](const std::u16string& name, std::size_t buckets) {
    return (KeyHash(name) & 0x7FFFFFFFu) % buckets;
  };
  int threshold = 8;
  for (int i = 0; i < kMembers; ++i) {
    const std::u16string name = Name(i);
    if (i >= threshold) {
      std::vector<std::vector<std::u16string>> grown(model.size() * 2 + 1);
      for (const auto& chain : model)
        for (const auto& moved : chain)
          grown[bucketOf(moved, grown.size())].insert(grown[bucketOf(moved, grown.size())].begin(), moved);
      model = std::move(grown);
      threshold = static_cast<int>(static_cast<float>(model.size()) * 0.75f);
    }
    auto& chain = model[bucketOf(name, model.size())];
    chain.insert(chain.begin(), name);
    ASSERT_TRUE(object->PutMember(name, JsonNode::MakeNull(ProcessHeap())));
  }
  const MemberTable* table = object->members();
  ASSERT_EQ(static_cast<std::size_t>(table->bucketCount()), model.size());
  for (int b = 0; b < table->bucketCount(); ++b) {
    std::vector<std::u16string> chain;
    for (const JsonNode* node = table->BucketHead(b); node; node = node->nextInBucket())
      chain.emplace_back(node->key());
    EXPECT_EQ(chain, model[b]) << "bucket " << b;
  }
  object->Release();
}

// Names of five units, each one of nine CJK characters that KeyHash cannot
// tell apart (high byte one up, low byte 31 down): 59,049 names, one hash.
std::u16string CollidingName(int i) {
  std::u16string name;
  for (int unit = 0; unit < 5; ++unit, i /= 9) name += static_cast<char16_t>(0x4EFF + (i % 9) * 0xE1);
  return name;
}

// The chains as the table's rules make them: a new name at the head of its
// chain, growth as above, a replacement in the place of the member it
// replaces, a removal closing its gap.
struct ChainModel {
  std::vector<std::vector<std::u16string>> buckets = std::vector<std::vector<std::u16string>>(11);
  int threshold = 8;
  int count = 0;

  std::vector<std::u16string>& ChainOf(const std::u16string& name) {
    return buckets[(KeyHash(name) & 0x7FFFFFFFu) % buckets.size()];
  }
  void Put(const std::u16string& name) {
    if (std::find(ChainOf(name).begin(), ChainOf(name).end(), name) != ChainOf(name).end()) return;
    if (count >= threshold) {
      std::vector<std::vector<std::u16string>> old = std::move(buckets);
      buckets.assign(old.size() * 2 + 1, {});
      for (const auto& chain : old)
        for (const auto& moved : chain) ChainOf(moved).insert(ChainOf(moved).begin(), moved);
      threshold = static_cast<int>(static_cast<float>(buckets.size()) * 0.75f);
    }
    ChainOf(name).insert(ChainOf(name).begin(), name);
    ++count;
  }
  void Remove(const std::u16string& name) {
    auto& chain = ChainOf(name);
    chain.erase(std::find(chain.begin(), chain.end(), name));
    --count;
  }
};

// Thousands of names with one hash share one chain; the table then finds
// them another way, which must leave the chains, the member order and the
// values exactly as putting, replacing and removing along the chain would.
TEST(MemberTableTest, CollidingNamesKeepTheirChainsThroughPutsReplacementsAndRemovals) {
  test::CountingHeap heap;
  JsonNode* object = JsonNode::MakeObject(&heap);
  ChainModel model;
  std::vector<std::u16string> order;
  std::map<std::u16string, std::int64_t> values;
  const auto put = [&](const std::u16string& name, std::int64_t value) {
    ASSERT_TRUE(object->PutMember(name, JsonNode::MakeInteger(&heap, value)));
    if (!values.count(name)) order.push_back(name);
    values[name] = value;
    model.Put(name);
  };
  const auto remove = [&](const std::u16string& name) {
    JsonNode* member = object->FindMember(name);
    ASSERT_NE(member, nullptr);
    member->Detach();
    member->Release();
    order.erase(std::find(order.begin(), order.end(), name));
    values.erase(name);
    model.Remove(name);
  };
  // Colliding names with ordinary ones among them, then replacements and
  // removals across the chain (its head, its middle, its tail), then the
  // removed names again.
  for (int i = 0; i < 1500; ++i) {
    put(CollidingName(i), i);
    if (i % 10 == 0) put(Name(i), -i);
  }
  for (int i = 0; i < 1500; i += 3) put(CollidingName(i), 100000 + i);
  for (int i : {1499, 0, 750, 1498, 1}) remove(CollidingName(i));
  for (int i = 2; i < 1500; i += 7) remove(CollidingName(i));
  for (int i = 0; i < 1500; i += 14) put(CollidingName(i), 200000 + i);

  const MemberTable* table = object->members();
  ASSERT_EQ(static_cast<std::size_t>(table->bucketCount()), model.buckets.size());
  EXPECT_EQ(table->count(), model.count);
  for (int b = 0; b < table->bucketCount(); ++b) {
    std::vector<std::u16string> chain;
    for (const JsonNode* node = table->BucketHead(b); node; node = node->nextInBucket())
      chain.emplace_back(node->key());
    EXPECT_EQ(chain, model.buckets[b]) << "bucket " << b;
  }
  ASSERT_EQ(table->order().count(), static_cast<std::int32_t>(order.size()));
  for (std::size_t i = 0; i < order.size(); ++i) {
    const JsonNode* member = table->order().Get(static_cast<std::int32_t>(i));
    EXPECT_TRUE(member->key() == order[i]) << i;
    EXPECT_EQ(object->FindMember(order[i]), member);
    EXPECT_EQ(member->integerValue(), values[order[i]]);
  }
  EXPECT_EQ(object->FindMember(CollidingName(2)), nullptr);
  EXPECT_EQ(object->FindMember(CollidingName(40000)), nullptr);
  // Emptied and filled again, then freed: nothing of the old members stays.
  object->Empty();
  EXPECT_EQ(object->FindMember(CollidingName(3)), nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(object->PutMember(CollidingName(i), JsonNode::MakeInteger(&heap, i)));
  EXPECT_EQ(object->FindMember(CollidingName(99))->integerValue(), 99);
  object->Release();
  EXPECT_EQ(heap.blocks(), 0u);
}

TEST(MemberTableTest, ReplacingKeepsThePlaceAndReleasesTheOldValue) {
  test::CountingHeap heap;
  JsonNode* object = JsonNode::MakeObject(&heap);
  for (const char16_t* name : {u"a", u"b", u"c"}) object->PutMember(name, JsonNode::MakeInteger(&heap, 1));
  JsonNode* old = object->FindMember(u"b");
  old->AddRef();  // keep the old value alive to see what happens to it
  JsonNode* replacement = JsonNode::MakeString(&heap, u"new");
  ASSERT_TRUE(object->PutMember(u"b", replacement));
  EXPECT_EQ(test::DescribeTree(object), R"({a:1,b:"new",c:1})");
  EXPECT_EQ(object->members()->count(), 3);
  EXPECT_EQ(object->FindMember(u"b"), replacement);
  EXPECT_EQ(replacement->parent(), object);
  EXPECT_EQ(old->refCount(), 1);
  EXPECT_EQ(old->parent(), nullptr);
  EXPECT_FALSE(old->hasKey());
  EXPECT_EQ(old->Release(), 0);
  object->Release();
  EXPECT_EQ(heap.blocks(), 0u);
}

TEST(MemberTableTest, TableWithoutAHeapUsesAPrivateOne) {
  MemberTable* table = MemberTable::Create(nullptr);
  ASSERT_NE(table, nullptr);
  JsonNode* node = JsonNode::MakeNull(ProcessHeap());
  JsonNode* replaced = nullptr;
  EXPECT_EQ(table->Put(u"k", node, &replaced), MemberTable::PutResult::kAdded);
  EXPECT_EQ(table->Find(u"k"), node);
  EXPECT_TRUE(table->Unlink(node));
  EXPECT_EQ(table->count(), 0);
  EXPECT_FALSE(node->hasKey());
  MemberTable::Destroy(table);
  node->Release();
}

TEST(NodeListTest, GrowsAsCapacityTimesTwoPlusOne) {
  NodeList* list = NodeList::Create(ProcessHeap());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->capacity(), 8);
  std::vector<JsonNode*> nodes;
  const std::pair<int, int> steps[] = {{8, 8}, {9, 17}, {18, 35}, {36, 71}};
  for (const auto& [count, capacity] : steps) {
    while (static_cast<int>(nodes.size()) < count) {
      nodes.push_back(JsonNode::MakeNull(ProcessHeap()));
      EXPECT_EQ(list->Append(nodes.back()), static_cast<int>(nodes.size()) - 1);
    }
    EXPECT_EQ(list->capacity(), capacity);
  }
  EXPECT_EQ(list->Get(-1), nullptr);
  EXPECT_EQ(list->Get(list->count()), nullptr);
  EXPECT_EQ(list->Get(0), nodes[0]);
  EXPECT_TRUE(list->Remove(nodes[1]));
  EXPECT_EQ(list->count(), 35);
  EXPECT_EQ(list->Get(1), nodes[2]);
  EXPECT_EQ(list->Get(34), nodes[35]);
  EXPECT_FALSE(list->Remove(nodes[1]));
  NodeList::Destroy(list);
  for (JsonNode* node : nodes) node->Release();
  EXPECT_EQ(NodeList::Create(ProcessHeap(), -1), nullptr);
  NodeList* own = NodeList::Create(nullptr, 0);
  ASSERT_NE(own, nullptr);
  JsonNode* node = JsonNode::MakeNull(ProcessHeap());
  EXPECT_EQ(own->Append(node), 0);
  EXPECT_EQ(own->capacity(), 1);
  NodeList::Destroy(own);
  node->Release();
}

}  // namespace
}  // namespace jdsales
