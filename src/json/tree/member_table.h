// MemberTable: the members of a JSON object, hashed by name into bucket
// chains that run through the member nodes, with the order in which members
// were first put kept in a separate NodeList.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/memory/heap.h"
#include "json/tree/name_index.h"
#include "json/tree/node_list.h"

namespace jdsales {

class JsonNode;

// Hash of a member name: over its UTF-16LE bytes from the last byte to the
// first, h = h * 31 + byte in wrapping 32-bit arithmetic ("abc" -> 91522854).
//
// Per unit, high byte first (it comes last in UTF-16LE), that is
// h = h * 961 + (high * 31 + low): the sum over units of
// (high * 31 + low) * 961^position, which is taken here from the first unit
// on, two units a step, so that no multiplication waits long on another.
inline std::uint32_t KeyHash(std::u16string_view name) {
  const auto value = [](char16_t unit) { return (static_cast<std::uint32_t>(unit) >> 8) * 31u + (unit & 0xFFu); };
  std::uint32_t hash = 0;
  std::uint32_t power = 1;
  std::size_t i = 0;
  for (; i + 2 <= name.size(); i += 2) {
    hash += (value(name[i]) + value(name[i + 1]) * 961u) * power;
    power *= 961u * 961u;
  }
  if (i < name.size()) hash += value(name[i]) * power;
  return hash;
}

class MemberTable {
 public:
  static constexpr std::int32_t kDefaultBuckets = 11;
  static constexpr float kDefaultLoadFactor = 0.75f;

  // A table on `heap` (a private heap of its own when `heap` is nullptr);
  // nullptr for a negative bucket count, a load factor not above 0.0000001,
  // or when memory runs out.
  static MemberTable* Create(Heap* heap, std::int32_t bucketCount = kDefaultBuckets,
                             float loadFactor = kDefaultLoadFactor);
  // Frees the table and the keys of the members still in its chains. The
  // members themselves are the owner's business.
  static void Destroy(MemberTable* table);

  MemberTable(const MemberTable&) = delete;
  MemberTable& operator=(const MemberTable&) = delete;

  std::int32_t count() const { return count_; }
  std::int32_t bucketCount() const { return bucketCount_; }
  // Members the table holds before the next put of a new name grows it.
  std::int32_t growThreshold() const {
    return static_cast<std::int32_t>(static_cast<float>(bucketCount_) * loadFactor_);
  }
  float loadFactor() const { return loadFactor_; }
  Heap* heap() const { return heap_; }
  // The members in the order in which they were first put.
  const NodeList& order() const { return order_; }
  // The member order, to be reordered (never grown or shrunk) by the owner.
  // The chains are made first: they follow the order members came in.
  NodeList& mutableOrder() {
    LinkPendingChains();
    return order_;
  }
  // Moves a member to `position` (0..count-1) of the member order.
  bool MoveInOrder(JsonNode* member, std::int32_t position);
  // Index of the bucket that holds `hash`.
  std::int32_t BucketOf(std::uint32_t hash) const { return Remainder(hash & 0x7FFFFFFFu, bucketCount_, bucketMagic_); }
  // Head of a bucket's chain (nullptr for an empty bucket).
  JsonNode* BucketHead(std::int32_t bucket) const {
    MakeChains();
    return buckets_ ? buckets_[bucket] : nullptr;
  }
  // Makes the chains of a parsed object that were left until needed; they
  // are what its members' bucket links show.
  void MakeChains() const { const_cast<MemberTable*>(this)->LinkPendingChains(); }

  JsonNode* Find(std::u16string_view name) const;

  enum class PutResult { kAdded, kReplaced, kNoMemory };
  // Puts `node` under `name`. A member that has the name gives its place in
  // its chain, its key text and its place in the member order to `node`; it is
  // left detached (no parent, no key) in `*replaced`, not released. Otherwise
  // the table grows when full and the node goes to the head of its chain
  // with a copy of the name, and to the end of the member order.
  PutResult Put(std::u16string_view name, JsonNode* node, JsonNode** replaced);

  // Takes `node` out of its chain and the member order and frees its key.
  // False when the node is not a member of this table.
  bool Unlink(JsonNode* node);

  // Forgets every member after freeing their keys (the owner has already
  // released them); bucket count, threshold and load factor stay.
  void Clear();

  // Forgets every member without walking the chains, for an owner that has
  // already taken every member out (parent and key gone); bucket count,
  // threshold and load factor stay.
  void ForgetMembers();

 private:
  MemberTable(Heap* heap, std::int32_t bucketCount, float loadFactor);

  // n % count without a division, by the magic number of `count` (the
  // remainder by a constant, as compilers do it): bucket indexes are taken
  // for every member put and every name looked up.
  static std::uint64_t MagicOf(std::int32_t count) {
    return count > 0 ? ~std::uint64_t{0} / static_cast<std::uint32_t>(count) + 1 : 0;
  }
  static std::int32_t Remainder(std::uint32_t n, std::int32_t count, std::uint64_t magic) {
    const std::uint64_t low = magic * n;
    return static_cast<std::int32_t>((static_cast<unsigned __int128>(low) * static_cast<std::uint32_t>(count)) >> 64);
  }
  void SetBucketCount(std::int32_t count) {
    bucketCount_ = count;
    bucketMagic_ = MagicOf(count);
  }

  // Index of a member in the member order: its hint when that still holds,
  // otherwise found by a search, after which every member's hint is set
  // again so that the next lookups need none.
  std::int32_t OrderIndexOf(JsonNode* member);

  bool AllocateBuckets();
  bool Grow();

  // The chains, once made. Names that share a KeyHash share a chain; a walk
  // that passes more than kLongChain members gives the table a NameIndex,
  // kept from then on beside the chains, so that a chain of thousands of
  // such names costs no more per put than a short one.
  static constexpr std::int32_t kLongChain = 16;
  // The member of that name (whose KeyHash is `hash`); nullptr when none.
  JsonNode* FindInChains(std::u16string_view name, std::uint32_t hash) const;
  // Puts a member, its key already set, at the head of its chain.
  void PushOnChain(JsonNode* member, std::uint32_t hash);
  // `member`, under the same name, takes the place of `old` in its chain;
  // `old` keeps its key and leaves with no bucket link.
  void ReplaceInChain(JsonNode* old, JsonNode* member);
  // Takes `member` out of its chain; false when it is in none of this
  // table's chains.
  bool TakeOutOfChain(JsonNode* member);
  // The link that points at `member` in its chain and the member before it
  // (nullptr at the head); nullptr when it is in no chain of this table.
  JsonNode** LinkTo(const JsonNode* member, JsonNode** previous) const;
  // Without the index, when memory for it runs out: the chains alone still
  // find every member.
  void BuildIndex() const;
  void DropIndex() const;
  void FreeChainKeys();
  // A small parsed object's chains are made only when something needs
  // them: the same chains as putting its members one by one would have
  // made, since each goes to the head of its chain in the order it came.
  // Until then lookups go down the member order, comparing names. False
  // when memory for the buckets runs out (the chains then stay pending).
  bool LinkPendingChains() { return !chainsPending_ || LinkChainsOf(order_.begin(), order_.count()); }
  bool LinkChainsOf(JsonNode* const* members, std::int32_t count);

  Heap* heap_;
  JsonNode** buckets_ = nullptr;  // made when the first member goes into a chain
  std::uint64_t bucketMagic_;
  std::int32_t bucketCount_;
  std::int32_t count_ = 0;
  float loadFactor_;
  bool ownHeap_ = false;

  // Kept in its object node's block rather than in a block of its own.
  bool embedded_ = false;
  // Members are counted and in the member order but not in any chain yet,
  // and their name hashes are not taken.
  bool chainsPending_ = false;
  // After the flags, in the room they leave: a parsed document holds one
  // table per object.
  mutable NameIndex* index_ = nullptr;  // see kLongChain
  NodeList order_;

  template <typename T, typename... Args>
  friend T* MakeRecord(Heap*, Args&&...);
  friend class QuickTreeBuilder;
};

}  // namespace jdsales
