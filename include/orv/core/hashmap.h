// Hashed containers: the shared bucket-count primes, the exported CRC-32 table and HashMap, the
// typed pooled hash map whose key hashing comes with each instance.
//
// Every hashed container of the library takes its bucket counts from one table of 30 primes
// (3, 7, 17, 31, 61, ... 2147483647). A HashMap is a chained table: a new node goes to the front
// of its bucket's chain, and iteration runs bucket by bucket, each chain from its head (newest
// first). With autoGrow on, an adding call first grows the table to the next prime when it
// already holds more than twice as many nodes as buckets. Nodes come from a MemMgrBase pool.
//
//   orv::HashMap<int, float> map;                      // 3 buckets
//   bool isNew = false;
//   auto* node = map.FindOrAdd(42, &isNew);            // value uninitialised when new
//   if (isNew) node->value = 1.0f;
//   for (orv::HashMap<int, float>::Iter it(map); !it.AtEnd(); it.Next())
//     Use(it->key, it->value);
//
// Keys are placed by HashMapTraits<K>: (unsigned) key mod buckets for integer keys (a 64-bit key
// taken whole). Other key types supply their own traits with
//   static unsigned Bucket(K const& key, unsigned buckets);
//   static bool Equal(K const& a, K const& b);
// A map belongs to one thread at a time. Allocation failures throw MemErrorX.
#ifndef ORV_CORE_HASHMAP_H
#define ORV_CORE_HASHMAP_H

#include <orv/config.h>
#include <orv/core/memory.h>
#include <orv/core/tary.h>

#include <cstdint>
#include <new>
#include <type_traits>

namespace orv {

// The first prime of the bucket-count table that is >= n (3 for n <= 3; the table ends with
// 2147483647, so every int finds one).
ORV_API int FindHashPrime(int n);
// The first prime of the table that is > n; 31 when none is (n = 2147483647).
ORV_API int FindNextHashPrime(int n);

// The standard 256-entry table of the IEEE 802.3 CRC-32 in its reflected form (polynomial
// 0xEDB88320): crc32_table[1] = 0x77073096. String maps hash their keys with it.
extern ORV_API uint32_t const crc32_table[256];

// Bucket placement and key equality of a HashMap key type: integer keys by value.
template <class K, class Enable = void>
struct HashMapTraits;

namespace detail {
// Throws ErrorX "Hash map: bucket count must be positive".
[[noreturn]] ORV_API void ThrowBadBucketCount();

template <class K, bool IsEnum = std::is_enum_v<K>>
struct HashKeyInt {
  using type = K;
};
template <class K>
struct HashKeyInt<K, true> {
  using type = std::underlying_type_t<K>;
};
}  // namespace detail

template <class K>
struct HashMapTraits<
    K, std::enable_if_t<(std::is_integral_v<K> && !std::is_same_v<K, bool>) || std::is_enum_v<K>>> {
  using U = std::make_unsigned_t<typename detail::HashKeyInt<K>::type>;
  static unsigned Bucket(K const& key, unsigned buckets) {
    return static_cast<unsigned>(static_cast<U>(key) % buckets);
  }
  static bool Equal(K const& a, K const& b) { return a == b; }
};

// A chained hash map of K to V with pooled nodes {next, key, value}.
template <class K, class V, class Traits = HashMapTraits<K>>
class HashMap {
 public:
  struct Node {
    Node* next;
    K key;
    V value;
  };

  // FindHashPrime(n) empty buckets, nodes from a pool of chunkSize nodes per chunk, autoGrow on.
  explicit HashMap(int n = 0, int chunkSize = 32)
      : pool(static_cast<int>(sizeof(Node)), chunkSize), count(0), autoGrow(true) {
    static_assert(alignof(Node) <= 8, "pool elements are 8-byte aligned");
    buckets.SetSize(FindHashPrime(n));
  }
  // Destroys every key and value; the pool frees its chunks.
  ~HashMap() { DestroyAll(); }
  HashMap(HashMap const&) = delete;
  HashMap& operator=(HashMap const&) = delete;

  // The node of the key; when absent, a new node at the front of its chain whose value is
  // default-initialised (left uninitialised for plain types), count + 1. *isNew (when given)
  // tells which.
  Node* FindOrAdd(K const& key, bool* isNew = nullptr) {
    MaybeGrow();
    unsigned b = Traits::Bucket(key, Buckets());
    for (Node* n = buckets.data[b]; n; n = n->next) {
      if (Traits::Equal(n->key, key)) {
        if (isNew) *isNew = false;
        return n;
      }
    }
    Node* n = NewNode(key);
    try {
      ::new (static_cast<void*>(&n->value)) V;
    } catch (...) {
      n->key.~K();
      pool.Delete(n);
      throw;
    }
    Link(n, b);
    if (isNew) *isNew = true;
    return n;
  }
  // A new node at the front of its chain, without looking the key up (the caller knows it is
  // absent, or wants a duplicate that hides nothing: Find returns the newest).
  Node* Add(K const& key, V const& value) {
    MaybeGrow();
    unsigned b = Traits::Bucket(key, Buckets());
    Node* n = NewNode(key);
    try {
      ::new (static_cast<void*>(&n->value)) V(value);
    } catch (...) {
      n->key.~K();
      pool.Delete(n);
      throw;
    }
    Link(n, b);
    return n;
  }
  // The node of the key (the newest when Add made duplicates), or null.
  Node* Find(K const& key) const {
    for (Node* n = buckets.data[Traits::Bucket(key, Buckets())]; n; n = n->next) {
      if (Traits::Equal(n->key, key)) return n;
    }
    return nullptr;
  }
  // Unlinks the key's node (the newest one), destroys it and gives it back to the pool; false
  // when the key is absent. The bucket array never shrinks.
  bool Remove(K const& key) {
    Node** link = &buckets.data[Traits::Bucket(key, Buckets())];
    for (Node* n = *link; n; link = &n->next, n = n->next) {
      if (Traits::Equal(n->key, key)) {
        *link = n->next;
        DeleteNode(n);
        --count;
        return true;
      }
    }
    return false;
  }
  // Every node back to the pool (which keeps its chunks); FindHashPrime(0) = 3 empty buckets.
  void Flush() {
    DestroyAll();
    count = 0;
    buckets.SetSize(0);
    buckets.SetSize(FindHashPrime(0));
  }
  // Relinks every node into exactly n buckets (nothing when n equals the bucket count). Throws
  // ErrorX "Hash map: bucket count must be positive" for n < 1, and MemErrorX when the bucket
  // array cannot grow; the map is unchanged then.
  void Rehash(int n) {
    if (n < 1) detail::ThrowBadBucketCount();
    if (n == buckets.count) return;
    // Room first, so that a failed allocation leaves every chain as it was.
    if (n > buckets.capacity) buckets.Realloc(n);
    Node* list = CollectBuckets();
    buckets.SetSize(0);
    buckets.SetSize(n);
    while (list) {
      Node* next = list->next;
      Link(list, Traits::Bucket(list->key, Buckets()), false);
      list = next;
    }
  }

  int GetCount() const { return count; }
  int GetBucketCount() const { return buckets.count; }
  // Pool totals, then the bucket array.
  void AddMemUsage(double& used, double& allocated, double& blocks) const {
    pool.AddMemUsage(used, allocated, blocks);
    buckets.AddMemUsage(used, allocated, blocks);
  }

  // Walks the nodes bucket by bucket, each chain from its head. Changing the map ends the walk
  // (the iterator is then undefined), except that Remove of a key other than the current one is
  // allowed.
  class Iter {
   public:
    explicit Iter(HashMap const& m) : m_map(&m), m_bucket(-1), m_link(nullptr) { NextBucket(); }
    bool AtEnd() const { return m_link == nullptr || *m_link == nullptr; }
    explicit operator bool() const { return !AtEnd(); }
    Node* Get() const { return *m_link; }
    Node* operator->() const { return *m_link; }
    Node& operator*() const { return **m_link; }
    void Next() {
      m_link = &(*m_link)->next;
      if (*m_link == nullptr) NextBucket();
    }

   private:
    void NextBucket() {
      while (++m_bucket < m_map->buckets.count) {
        if (m_map->buckets.data[m_bucket]) {
          m_link = &m_map->buckets.data[m_bucket];
          return;
        }
      }
      m_link = nullptr;
    }

    HashMap const* m_map;
    int m_bucket;
    Node* const* m_link;
  };

  MemMgrBase pool;
  int count;
  bool autoGrow;
  TAry<Node*> buckets;

 private:
  unsigned Buckets() const { return static_cast<unsigned>(buckets.count); }
  void MaybeGrow() {
    if (autoGrow && count > 2 * int64_t{buckets.count}) Rehash(FindNextHashPrime(buckets.count));
  }
  Node* NewNode(K const& key) {
    Node* n = static_cast<Node*>(pool.New());
    try {
      ::new (static_cast<void*>(&n->key)) K(key);
    } catch (...) {
      pool.Delete(n);
      throw;
    }
    return n;
  }
  void DeleteNode(Node* n) {
    n->value.~V();
    n->key.~K();
    pool.Delete(n);
  }
  void Link(Node* n, unsigned b, bool counted = true) {
    n->next = buckets.data[b];
    buckets.data[b] = n;
    if (counted) ++count;
  }
  // Threads every node into one list: each bucket's chain, from bucket 0 up, is put in front of
  // the list gathered so far, so the last bucket's chain comes first. Bucket slots are left as
  // they are.
  Node* CollectBuckets() {
    Node* list = nullptr;
    for (int b = 0; b < buckets.count; ++b) {
      Node* head = buckets.data[b];
      if (!head) continue;
      Node* tail = head;
      while (tail->next) tail = tail->next;
      tail->next = list;
      list = head;
    }
    return list;
  }
  void DestroyAll() {
    for (int b = 0; b < buckets.count; ++b) {
      Node* n = buckets.data[b];
      while (n) {
        Node* next = n->next;
        DeleteNode(n);
        n = next;
      }
      buckets.data[b] = nullptr;
    }
  }
};

}  // namespace orv

#endif  // ORV_CORE_HASHMAP_H
