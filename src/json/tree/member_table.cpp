/*
 * Finds, adds, replaces and removes the named members of a JSON object through two structures over
 * the same nodes: bucket chains for lookup by name and order_ for sequence. A table is in one of
 * three states: members pending in order_ alone, where lookups compare names in turn; members
 * linked into chains; or chains with a NameIndex beside them. Put, Grow and MoveInOrder link
 * pending chains first, while Find and Unlink work in either state. Chain edits locate a node by
 * its key and hash, so Unlink and Put take a key away only after its node has left the chain.
 */
#include "json/tree/member_table.h"

#include <cstring>

#include "json/tree/json_node.h"

namespace jdsales {

MemberTable::MemberTable(Heap* heap, std::int32_t bucketCount, float loadFactor)
    : heap_(heap),
      bucketMagic_(MagicOf(bucketCount)),
      bucketCount_(bucketCount),
      loadFactor_(loadFactor),
      order_(heap, NodeList::kDefaultCapacity) {}

MemberTable* MemberTable::Create(Heap* heap, std::int32_t bucketCount, float loadFactor) {
  // The negated comparison refuses a NaN load factor too. Zero buckets are accepted here;
  // AllocateBuckets turns them into one.
  if (bucketCount < 0 || !(loadFactor > 0.0000001f)) return nullptr;
  const bool ownHeap = heap == nullptr;
  if (ownHeap) heap = CreatePrivateHeap();
  if (!heap) return nullptr;
  MemberTable* table = MakeRecord<MemberTable>(heap, heap, bucketCount, loadFactor);
  if (!table) {
    if (ownHeap) DestroyPrivateHeap(heap);
    return nullptr;
  }
  table->ownHeap_ = ownHeap;
  return table;
}

void MemberTable::Destroy(MemberTable* table) {
  if (!table) return;
  Heap* heap = table->heap_;
  // Keys go first: they are reached through the chains or, while those are pending, through
  // order_, and both are let go below.
  table->FreeChainKeys();
  table->DropIndex();
  table->order_.Reset();
  FreeBlock(heap, table->buckets_, sizeof(JsonNode*) * table->bucketCount_, alignof(JsonNode*));
  table->buckets_ = nullptr;
  if (table->embedded_) {
    table->~MemberTable();
    return;
  }
  // Read before FreeRecord, after which the table's fields are gone.
  const bool ownHeap = table->ownHeap_;
  FreeRecord(heap, table);
  if (ownHeap) DestroyPrivateHeap(heap);
}

// Pushes each member at its bucket's head, so members 0, 1 and 2 sharing a bucket end up chained
// as 2, 1, 0. Hashes are taken here because pending members have none yet. If the buckets cannot
// be allocated, nothing is linked and chainsPending_ stays as it was.
bool MemberTable::LinkChainsOf(JsonNode* const* members, std::int32_t count) {
  if (!buckets_ && !AllocateBuckets()) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    JsonNode* member = members[i];
    member->orderHint_ = static_cast<std::uint32_t>(i);
    member->keyHash_ = KeyHash(member->key());
    JsonNode*& head = buckets_[BucketOf(member->keyHash_)];
    member->nextInBucket_ = head;
    head = member;
  }
  chainsPending_ = false;
  return true;
}

void MemberTable::FreeChainKeys() {
  if (chainsPending_) {
    for (JsonNode* member : order_) member->FreeKey(heap_);
    return;
  }
  if (!buckets_) return;
  for (std::int32_t b = 0; b < bucketCount_; ++b) {
    for (JsonNode* node = buckets_[b]; node; node = node->nextInBucket_) node->FreeKey(heap_);
  }
}

bool MemberTable::AllocateBuckets() {
  // A table made with 0 buckets still needs one to hold a member.
  if (bucketCount_ == 0) {
    // SetBucketCount renews the magic number along with the count. For 1 it wraps to 0, and
    // Remainder then gives bucket 0 for every hash.
    SetBucketCount(1);
  }
  buckets_ = static_cast<JsonNode**>(AllocateBlock(heap_, sizeof(JsonNode*) * bucketCount_, alignof(JsonNode*)));
  if (!buckets_) return false;
  std::memset(buckets_, 0, sizeof(JsonNode*) * bucketCount_);
  return true;
}

JsonNode* MemberTable::Find(std::u16string_view name) const {
  if (chainsPending_) {
    for (JsonNode* member : order_) {
      if (member->key() == name) return member;
    }
    return nullptr;
  }
  if (!buckets_) return nullptr;
  return FindInChains(name, KeyHash(name));
}

// Expects buckets_ to exist. The seventeenth member passed without a match builds the index, which
// then answers the lookup; if it cannot be built, the walk goes on.
JsonNode* MemberTable::FindInChains(std::u16string_view name, std::uint32_t hash) const {
  if (index_) return index_->Find(name);
  std::int32_t passed = 0;
  for (JsonNode* node = buckets_[BucketOf(hash)]; node; node = node->nextInBucket_) {
    if (node->keyHash_ == hash && node->key() == name) return node;
    if (++passed > kLongChain) {
      BuildIndex();
      if (index_) return index_->Find(name);
    }
  }
  return nullptr;
}

void MemberTable::BuildIndex() const {
  NameIndex* index = NameIndex::Create(heap_, count_);
  if (!index) return;
  for (std::int32_t b = 0; b < bucketCount_; ++b) {
    JsonNode* previous = nullptr;
    for (JsonNode* node = buckets_[b]; node; previous = node, node = node->nextInBucket_) {
      if (!index->Add(node->key(), node, previous)) {
        NameIndex::Destroy(index);
        return;
      }
    }
  }
  // Published only once complete, since a lookup through a partly filled index would miss members
  // that are in the chains.
  index_ = index;
}

void MemberTable::DropIndex() const {
  NameIndex::Destroy(index_);
  index_ = nullptr;
}

// Returns the address of the pointer that leads to the member, either the bucket head or the
// previous member's nextInBucket_, so callers splice by writing through it with no special case
// for the head. With an index the member must still have its key, by which its entry is found.
JsonNode** MemberTable::LinkTo(const JsonNode* member, JsonNode** previous) const {
  *previous = nullptr;
  if (index_) {
    if (!index_->PreviousOf(member->key(), member, previous)) return nullptr;
    return *previous ? &(*previous)->nextInBucket_ : &buckets_[BucketOf(member->keyHash_)];
  }
  JsonNode** link = &buckets_[BucketOf(member->keyHash_)];
  for (JsonNode* node = *link; node; *previous = node, link = &node->nextInBucket_, node = *link) {
    if (node == member) return link;
  }
  return nullptr;
}

void MemberTable::PushOnChain(JsonNode* member, std::uint32_t hash) {
  JsonNode*& head = buckets_[BucketOf(hash)];
  member->keyHash_ = hash;
  member->nextInBucket_ = head;
  if (index_) {
    // The old head now has a member before it; without this, LinkTo would later return the bucket
    // head for it.
    if (head) index_->SetPrevious(head->key(), head, member);
    // An index lacking one member would report that name as absent, so it is dropped whole. The
    // chains stay complete.
    if (!index_->Add(member->key(), member, nullptr)) DropIndex();
  }
  head = member;
}

void MemberTable::ReplaceInChain(JsonNode* old, JsonNode* member) {
  JsonNode* previous;
  JsonNode** link = LinkTo(old, &previous);
  if (!link) return;
  *link = member;
  member->nextInBucket_ = old->nextInBucket_;
  // Lets Grow and LinkTo find the right bucket without hashing the name again.
  member->keyHash_ = old->keyHash_;
  if (index_) {
    if (JsonNode* next = old->nextInBucket_) index_->SetPrevious(next->key(), next, member);
    // The entry is found by the old member's key, which is why Put moves the key only after this
    // call.
    index_->Replace(old->key(), old, member);
  }
  old->nextInBucket_ = nullptr;
}

bool MemberTable::TakeOutOfChain(JsonNode* member) {
  JsonNode* previous;
  JsonNode** link = LinkTo(member, &previous);
  if (!link) return false;
  *link = member->nextInBucket_;
  if (index_) {
    // The successor inherits the removed member's predecessor, which is nullptr when the head was
    // removed.
    if (JsonNode* next = member->nextInBucket_) index_->SetPrevious(next->key(), next, previous);
    index_->Remove(member->key(), member);
  }
  member->nextInBucket_ = nullptr;
  return true;
}

bool MemberTable::Grow() {
  // The bound keeps the new count within int32: the largest count let through, 1073741823, gives
  // 2147483647.
  if (bucketCount_ > (INT32_MAX - 1) / 2 || !LinkPendingChains()) return false;
  const std::int32_t newCount = bucketCount_ * 2 + 1;
  const std::uint64_t newMagic = MagicOf(newCount);
  auto* buckets = static_cast<JsonNode**>(AllocateBlock(heap_, sizeof(JsonNode*) * newCount, alignof(JsonNode*)));
  if (!buckets) return false;
  std::memset(buckets, 0, sizeof(JsonNode*) * newCount);
  // Old buckets first to last, each chain from its head; every moved node goes
  // to the head of its new chain.
  for (std::int32_t b = 0; b < bucketCount_; ++b) {
    JsonNode* node = buckets_[b];
    while (node) {
      JsonNode* next = node->nextInBucket_;
      // The stored hash decides the new bucket, so no key is read: "abc" hashes to 91522854 and
      // moves from bucket 5 of 11 to bucket 12 of 23.
      const std::int32_t target = Remainder(node->keyHash_ & 0x7FFFFFFFu, newCount, newMagic);
      node->nextInBucket_ = buckets[target];
      buckets[target] = node;
      node = next;
    }
  }
  FreeBlock(heap_, buckets_, sizeof(JsonNode*) * bucketCount_, alignof(JsonNode*));
  buckets_ = buckets;
  SetBucketCount(newCount);
  // Every chain is new: so is every member's place in it.
  if (index_) {
    // BuildIndex may fail; index_ is then nullptr and lookups walk the chains.
    DropIndex();
    BuildIndex();
  }
  return true;
}

MemberTable::PutResult MemberTable::Put(std::u16string_view name, JsonNode* node, JsonNode** replaced) {
  *replaced = nullptr;
  if (!LinkPendingChains() || (!buckets_ && !AllocateBuckets())) return PutResult::kNoMemory;
  const std::uint32_t hash = KeyHash(name);
  if (JsonNode* old = FindInChains(name, hash)) {
    *replaced = old;
    if (old == node) return PutResult::kReplaced;  // already there, nothing moves
    // The key text passes to the new member; one kept in the old member's
    // own block is copied first.
    HeapText key;
    // Done before anything is changed, so a failed copy leaves the old member fully in place.
    if (old->keyIsInline()) {
      key = CopyText(heap_, old->key());
      if (key.empty()) {
        *replaced = nullptr;
        return PutResult::kNoMemory;
      }
    }
    if (const std::int32_t place = OrderIndexOf(old); place >= 0) {
      order_.Set(place, node);
      node->orderHint_ = static_cast<std::uint32_t>(place);
    }
    ReplaceInChain(old, node);
    if (old->keyIsInline()) {
      old->FreeKey(heap_);
    } else {
      key = old->TakeKey();
    }
    node->SetKey(key);
    old->keyHash_ = 0;
    old->parent_ = nullptr;
    return PutResult::kReplaced;
  }

  // With 11 buckets and a load factor of 0.75 the threshold is 8, so the ninth new name grows the
  // table to 23. This precedes PushOnChain because the bucket depends on the count.
  if (count_ >= growThreshold()) Grow();  // a table that cannot grow keeps longer chains
  HeapText key = CopyText(heap_, name);
  if (key.empty()) return PutResult::kNoMemory;
  // The steps that can fail come before the chain and count_ are touched, so a failed append has
  // only the key copy to give back.
  const std::int32_t place = order_.Append(node);
  if (place < 0) {
    FreeText(heap_, key);
    return PutResult::kNoMemory;
  }
  node->orderHint_ = static_cast<std::uint32_t>(place);
  // Set before PushOnChain, which files the member in the index under key().
  node->SetKey(key);
  PushOnChain(node, hash);
  ++count_;
  return PutResult::kAdded;
}

std::int32_t MemberTable::OrderIndexOf(JsonNode* member) {
  const auto hint = static_cast<std::int32_t>(member->orderHint_);
  // A hint counts only when the list confirms it: Unlink and MoveInOrder change places without
  // correcting the hints.
  if (order_.Get(hint) == member) return hint;
  std::int32_t found = -1;
  for (std::int32_t i = 0; i < order_.count(); ++i) {
    JsonNode* other = order_.Get(i);
    other->orderHint_ = static_cast<std::uint32_t>(i);
    if (other == member) found = i;
  }
  return found;
}

bool MemberTable::Unlink(JsonNode* node) {
  if (chainsPending_) {
    // Out of the order, out of the chains it would be made into.
    if (!order_.Remove(node)) return false;
    --count_;
    node->FreeKey(heap_);
    node->keyHash_ = 0;
    return true;
  }
  // The chain search settles membership before the count or order changes, and it needs the key
  // and hash cleared below.
  if (!buckets_ || !TakeOutOfChain(node)) return false;
  --count_;
  order_.Remove(node);
  node->FreeKey(heap_);
  node->keyHash_ = 0;
  return true;
}

bool MemberTable::MoveInOrder(JsonNode* member, std::int32_t position) {
  // Linking after the move would follow the new order and give different chains. The position
  // applies after removal: of four members, moving the first to 3 puts it last.
  if (position < 0 || position >= order_.count() || !LinkPendingChains()) return false;
  // Taken out and put back: the items array has room, nothing is allocated.
  if (!order_.Remove(member)) return false;
  return order_.Insert(position, member);
}

void MemberTable::Clear() {
  // Must precede ForgetMembers, which erases the chains and the order through which the keys are
  // found.
  FreeChainKeys();
  ForgetMembers();
}

void MemberTable::ForgetMembers() {
  if (buckets_) std::memset(buckets_, 0, sizeof(JsonNode*) * bucketCount_);
  DropIndex();
  count_ = 0;
  chainsPending_ = false;
  order_.Clear();
}

}  // namespace jdsales
