// Nodes: making, changing in place, counting, and freeing trees of any shape.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "json/describe_tree.h"
#include "json/parse/parser.h"
#include "json/tree/json_node.h"
#include "json/tree/tree_walk.h"

namespace jdsales {
namespace {

// Builds JsonNode trees by hand or by parsing, changes them in place, and checks values, links and
// reference counts. A node starts with one reference. PutMember and AppendElement pass that
// reference to the container, so a test that wants a node to outlive its container takes its own
// with AddRef first. Most tests allocate from a CountingHeap and end by requiring zero live
// blocks, which turns a leaked node, key or text into a failure. The thread test uses the process
// heap and checks only the count.
TEST(JsonNodeTest, MadeNodesCarryValueAndTextForm) {
  test::CountingHeap heap;
  struct Made {
    JsonNode* node;
    JsonType type;
    std::u16string textForm;
  };
  // A text passed with a number is kept as given: 7 made with "007" reads back as "007", while -42
  // made without one gets its text from the value. Strings and containers have an empty text form.
  const Made made[] = {
      {JsonNode::MakeNull(&heap), JsonType::kNull, u"null"},
      {JsonNode::MakeBool(&heap, true), JsonType::kBool, u"true"},
      {JsonNode::MakeBool(&heap, false), JsonType::kBool, u"false"},
      {JsonNode::MakeInteger(&heap, -42), JsonType::kInteger, u"-42"},
      {JsonNode::MakeInteger(&heap, 7, u"007"), JsonType::kInteger, u"007"},
      {JsonNode::MakeReal(&heap, 0.1), JsonType::kReal, u"0.1"},
      {JsonNode::MakeReal(&heap, 5, u"5."), JsonType::kReal, u"5."},
      {JsonNode::MakeString(&heap, u"s"), JsonType::kString, u""},
      {JsonNode::MakeObject(&heap), JsonType::kObject, u""},
      {JsonNode::MakeArray(&heap), JsonType::kArray, u""},
  };
  for (const Made& m : made) {
    ASSERT_NE(m.node, nullptr);
    EXPECT_EQ(m.node->type(), m.type);
    EXPECT_TRUE(m.node->TextForm() == m.textForm);
    EXPECT_EQ(m.node->refCount(), 1);
    EXPECT_EQ(m.node->parent(), nullptr);
    EXPECT_FALSE(m.node->hasKey());
    EXPECT_EQ(m.node->heap(), &heap);
    void* out = nullptr;
    EXPECT_EQ(m.node->QueryInterface(nullptr, &out), 1);
    EXPECT_EQ(out, nullptr);
  }
  // These indices follow the row order of the table above (1 is true, 3 is -42, 5 is 0.1, 7 is the
  // string), so a row inserted there shifts them.
  EXPECT_EQ(made[1].node->boolValue(), true);
  EXPECT_EQ(made[3].node->integerValue(), -42);
  EXPECT_DOUBLE_EQ(made[5].node->realValue(), 0.1);
  EXPECT_TRUE(made[7].node->stringValue() == u"s");
  // Release returns the references left. None of these nodes has a parent, so each must be
  // released here, and 0 means it is gone.
  for (const Made& m : made) EXPECT_EQ(m.node->Release(), 0);
  EXPECT_EQ(heap.blocks(), 0u);
}

// A text form lives at the end of its node's block, in a block of its own
// together with the value, or nowhere (null, true, false): each reads back
// with its value wherever it is kept, also once the key before it is gone.
TEST(JsonNodeTest, TextFormsReadBackWhereverTheyAreKept) {
  test::CountingHeap heap;
  const std::u16string longReal = u"1." + std::u16string(80, u'5');
  const std::u16string longInteger = std::u16string(70, u'0') + u"7";
  JsonNode* object = JsonNode::MakeObject(&heap);
  // Value and text are passed separately and deliberately disagree: the value is exactly 1.5 while
  // the text spells 1.555 and so on. Reading both back shows that neither is derived from the
  // other.
  object->PutMember(u"real", JsonNode::MakeReal(&heap, 1.5, longReal));
  object->PutMember(u"raw", JsonNode::MakeRaw(&heap, u"\u4e2d\u6587"));
  object->PutMember(u"n", JsonNode::MakeNull(&heap));
  JsonNode* real = object->FindMember(u"real");
  EXPECT_EQ(real->realValue(), 1.5);
  EXPECT_TRUE(real->TextForm() == longReal);
  EXPECT_TRUE(object->FindMember(u"raw")->wideTextForm() == u"\u4e2d\u6587");

  // In place, on nodes whose blocks have no room for a text.
  JsonNode* member = object->FindMember(u"n");
  ASSERT_TRUE(member->SetReal(2.25, u"2.250"));
  EXPECT_EQ(member->realValue(), 2.25);
  EXPECT_TRUE(member->TextForm() == u"2.250");
  // The new text has 71 characters and replaces one of 5, so the text cannot simply be overwritten
  // where it was.
  ASSERT_TRUE(member->SetInteger(7, longInteger));
  EXPECT_EQ(member->integerValue(), 7);
  EXPECT_TRUE(member->TextForm() == longInteger);
  // Without a text argument the old 82-character text must not linger; the form now comes from the
  // value, giving "-3".
  ASSERT_TRUE(real->SetInteger(-3));
  EXPECT_EQ(real->integerValue(), -3);
  EXPECT_TRUE(real->narrowTextForm() == "-3");
  member->SetBool(false);
  EXPECT_TRUE(member->TextForm() == u"false");
  EXPECT_FALSE(member->boolValue());
  object->Release();
  EXPECT_EQ(heap.blocks(), 0u);

  // Parsed members keep their names in their own blocks, before the text.
  const std::u16string text = u"{\"a long member name\":12.50,\"b\":" + longInteger + u",\"c\":true}";
  JsonNode* root = JsonNode::MakeObject(&heap);
  ASSERT_EQ(ParseWide(root, text.c_str(), static_cast<std::int32_t>(text.size()), false).code, ParseCode::kOk);
  EXPECT_EQ(root->FindMember(u"a long member name")->realValue(), 12.5);
  EXPECT_EQ(root->FindMember(u"b")->integerValue(), 7);
  const std::u16string forms[] = {u"12.50", longInteger, u"true"};
  int index = 0;
  for (const char16_t* name : {u"a long member name", u"b", u"c"}) {
    JsonNode* parsed = root->FindMember(name);
    const std::u16string before = forms[index++];
    // The index has already moved on, so a failure message numbers the forms from 1.
    EXPECT_TRUE(parsed->TextForm() == before) << index;
    // Detach unlinks the node but does not drop the object's reference, so the count goes 1, 2,
    // then 1 and 0 through the two Releases. Without this AddRef the first Release would free the
    // node and the checks after it would read freed memory.
    parsed->AddRef();
    parsed->Detach();
    parsed->Release();  // the reference the object held
    EXPECT_FALSE(parsed->hasKey());
    EXPECT_TRUE(parsed->TextForm() == before);
    parsed->Release();
  }
  root->Release();
  EXPECT_EQ(heap.blocks(), 0u);
}

TEST(JsonNodeTest, ChangingInPlaceKeepsParentKeyAndCount) {
  test::CountingHeap heap;
  JsonNode* object = JsonNode::MakeObject(&heap);
  JsonNode* member = JsonNode::MakeArray(&heap);
  object->PutMember(u"m", member);
  member->AppendElement(JsonNode::MakeInteger(&heap, 1));
  member->AddRef();
  // Turning the array into a string must free its element 1, yet leave the node itself in place,
  // since the object and this test both still point to it.
  ASSERT_TRUE(member->SetString(u"text"));
  EXPECT_EQ(test::DescribeTree(object), R"({m:"text"})");
  ASSERT_TRUE(member->SetReal(2.5));
  member->SetBool(true);
  member->SetNull();
  ASSERT_TRUE(member->SetInteger(3, u"3"));
  EXPECT_EQ(member->parent(), object);
  EXPECT_TRUE(member->key() == u"m");
  // One reference is the object's and one the test's; none of the type changes may touch either.
  EXPECT_EQ(member->refCount(), 2);
  ASSERT_TRUE(member->MakeObjectInPlace());
  member->PutMember(u"x", JsonNode::MakeNull(&heap));
  ASSERT_TRUE(member->MakeObjectInPlace());  // already an object: members stay
  EXPECT_EQ(test::DescribeTree(object), "{m:{x:null}}");
  member->Release();
  object->Release();
  EXPECT_EQ(heap.blocks(), 0u);
}

TEST(JsonNodeTest, EmptyKeepsTypeAndContainerShape) {
  test::CountingHeap heap;
  JsonNode* object = JsonNode::MakeObject(&heap);
  // The names are k, kx, kxx and so on, twenty distinct ones. The first is plain k, which is
  // looked up again after Empty.
  for (int i = 0; i < 20; ++i) object->PutMember(u"k" + std::u16string(i, u'x'), JsonNode::MakeInteger(&heap, i));
  const int buckets = object->members()->bucketCount();
  object->Empty();
  EXPECT_EQ(object->type(), JsonType::kObject);
  EXPECT_EQ(object->members()->count(), 0);
  EXPECT_EQ(object->members()->order().count(), 0);
  // Emptying removes the members but keeps the hash table at the size it had grown to.
  EXPECT_EQ(object->members()->bucketCount(), buckets);
  EXPECT_EQ(object->FindMember(u"k"), nullptr);
  object->PutMember(u"k", JsonNode::MakeNull(&heap));
  EXPECT_EQ(test::DescribeTree(object), "{k:null}");

  JsonNode* string = JsonNode::MakeString(&heap, u"abc");
  string->Empty();
  EXPECT_EQ(string->type(), JsonType::kString);
  // An emptied string has no value at all, which is distinct from holding a zero-length one.
  EXPECT_FALSE(string->hasStringValue());
  JsonNode* number = JsonNode::MakeReal(&heap, 1.5);
  number->Empty();
  EXPECT_EQ(number->realValue(), 0.0);
  EXPECT_FALSE(number->hasTextForm());
  for (JsonNode* node : {object, string, number}) node->Release();
  EXPECT_EQ(heap.blocks(), 0u);
}

// The last Release of a member takes it out of its container.
TEST(JsonNodeTest, LastReleaseDetachesFromTheParent) {
  test::CountingHeap heap;
  JsonNode* object = JsonNode::MakeObject(&heap);
  for (const char16_t* name : {u"a", u"b", u"c"}) object->PutMember(name, JsonNode::MakeNull(&heap));
  // FindMember adds no reference, so this gives up the one the object held, taking the count from
  // 1 to 0.
  EXPECT_EQ(object->FindMember(u"b")->Release(), 0);
  EXPECT_EQ(test::DescribeTree(object), "{a:null,c:null}");
  EXPECT_EQ(object->members()->count(), 2);
  EXPECT_EQ(object->FindMember(u"b"), nullptr);

  JsonNode* array = JsonNode::MakeArray(&heap);
  for (int i = 0; i < 3; ++i) array->AppendElement(JsonNode::MakeInteger(&heap, i));
  // Removing the first element closes the gap: 0,1,2 becomes 1,2.
  EXPECT_EQ(array->ChildAt(0)->Release(), 0);
  EXPECT_EQ(test::DescribeTree(array), "[1,2]");
  object->Release();
  array->Release();
  EXPECT_EQ(heap.blocks(), 0u);
}

// A member still referenced from outside outlives its container, detached:
// no parent, no key, its own content intact.
TEST(JsonNodeTest, MemberReferencedFromOutsideOutlivesItsContainer) {
  test::CountingHeap heap;
  // Each way makes the root lose its members; only the first also frees the root.
  enum class Drop { kRelease, kEmpty, kClear, kReplaceByScalar };
  for (Drop drop : {Drop::kRelease, Drop::kEmpty, Drop::kClear, Drop::kReplaceByScalar}) {
    JsonNode* root = JsonNode::MakeObject(&heap);
    JsonNode* kept = JsonNode::MakeObject(&heap);
    root->PutMember(u"before", JsonNode::MakeNull(&heap));
    root->PutMember(u"kept", kept);
    root->PutMember(u"after", JsonNode::MakeNull(&heap));
    kept->PutMember(u"inner", JsonNode::MakeInteger(&heap, 5));
    JsonNode* element = JsonNode::MakeArray(&heap);
    element->AppendElement(JsonNode::MakeInteger(&heap, 6));
    JsonNode* list = JsonNode::MakeArray(&heap);
    list->AppendElement(element);
    root->PutMember(u"list", list);
    kept->AddRef();
    // The element sits two levels down, inside a list nobody else holds. It must be detached when
    // the list is freed, not only when the root lets go of its direct members.
    element->AddRef();
    switch (drop) {
      case Drop::kRelease:
        root->Release();
        break;
      case Drop::kEmpty:
        root->Empty();
        break;
      case Drop::kClear:
        root->ClearContent();
        break;
      case Drop::kReplaceByScalar:
        root->SetInteger(1);
        break;
    }
    for (JsonNode* survivor : {kept, element}) {
      EXPECT_EQ(survivor->refCount(), 1);
      EXPECT_EQ(survivor->parent(), nullptr);
      EXPECT_FALSE(survivor->hasKey());
      EXPECT_EQ(survivor->keyHash(), 0u);
    }
    EXPECT_EQ(test::DescribeTree(kept), "{inner:5}");
    EXPECT_EQ(test::DescribeTree(element), "[6]");
    // The survivor can be placed again.
    JsonNode* other = JsonNode::MakeObject(&heap);
    // The test's remaining reference passes to the new container here, so neither survivor is
    // released separately afterwards.
    other->PutMember(u"again", kept);
    other->AppendElement(element);  // turns `other` into an array, releasing `kept`
    EXPECT_EQ(test::DescribeTree(other), "[[6]]");
    other->Release();
    // After kRelease the root is already freed, and touching it again would be a use after free;
    // the other three ways leave it alive with the test's reference.
    if (drop != Drop::kRelease) root->Release();
    EXPECT_EQ(heap.blocks(), 0u);
  }
}

// Returns a chain of nested containers in which depth counts the nodes, root included: depth 3
// with objects gives {a:{a:{}}}. Each node is owned by the one above it, so releasing the root
// frees the whole chain.
JsonNode* MakeDeepChain(Heap* heap, int depth, bool objects) {
  JsonNode* root = objects ? JsonNode::MakeObject(heap) : JsonNode::MakeArray(heap);
  JsonNode* tip = root;
  for (int i = 1; i < depth; ++i) {
    JsonNode* next = objects ? JsonNode::MakeObject(heap) : JsonNode::MakeArray(heap);
    if (objects) {
      tip->PutMember(u"a", next);
    } else {
      tip->AppendElement(next);
    }
    tip = next;
  }
  return root;
}

TEST(JsonNodeTest, DeepTreesAreWalkedEmptiedAndFreedWithoutRecursion) {
  test::CountingHeap heap;
  for (bool objects : {false, true}) {
    const int depth = objects ? 300000 : 1000000;
    JsonNode* root = MakeDeepChain(&heap, depth, objects);
    int deepest = 0;
    int left = 0;
    WalkTree(
        root,
        [&](const JsonNode*, std::int32_t level) {
          deepest = std::max(deepest, static_cast<int>(level));
          return true;
        },
        [&](const JsonNode*, std::int32_t) { ++left; });
    // The root is level 0, so a chain of 1000000 nodes ends at level 999999, while the leave
    // callback runs once per node and counts all 1000000.
    EXPECT_EQ(deepest, depth - 1);
    EXPECT_EQ(left, depth);
    root->Empty();
    // Only the root and its own container records are left.
    EXPECT_LE(heap.blocks(), 4u);
    root->Release();
    EXPECT_EQ(heap.blocks(), 0u);
    // A second chain is freed by Release alone, because the first had already been taken apart by
    // Empty before its root was released.
    MakeDeepChain(&heap, depth, objects)->Release();
    EXPECT_EQ(heap.blocks(), 0u);
  }
}

TEST(JsonNodeTest, CountsChangeAtomically) {
  JsonNode* node = JsonNode::MakeNull(ProcessHeap());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([node] {
      for (int i = 0; i < 20000; ++i) {
        // Each thread adds before it releases, so with the test's own reference the count stays at
        // 1 or more and no thread can free the node. A lost update among the 80000 pairs would
        // leave a final count other than 1.
        node->AddRef();
        node->Release();
      }
    });
  }
  // The count is meaningful only once every thread has finished, since a running one may hold a
  // reference for a moment.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(node->refCount(), 1);
  EXPECT_EQ(node->Release(), 0);
}

}  // namespace
}  // namespace jdsales
