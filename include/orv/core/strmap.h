// String- and int-keyed chained hash maps with pooled nodes: the untyped StrMapBase and
// IntMapBase, whose values are handled through a CtorInfo, and the typed StrMap<T> and IntMap<T>
// on top of them.
//
// Bucket counts are primes of the shared table (see <orv/core/hashmap.h>): a new map has 3
// buckets, and an adding call first grows the table to the next prime when one more entry would
// exceed twice the buckets (3 buckets hold 6 entries, then 7, 17, 31, ...). A new entry goes to
// the front of its bucket's chain; iteration runs bucket by bucket, each chain newest first, and
// a copy iterates in the same order as its source. Values never move while their entry lives.
//
//   orv::StrMap<int> sizes;                      // case-sensitive keys
//   *sizes.Add("cube") = 8;                      // a new entry, value default-constructed first
//   sizes.Add("cone", 5);                        // copy-constructed, or assigned when present
//   if (int* n = sizes.Find("cube")) ...
//   for (orv::StrMap<int>::Iter it(sizes); !it.AtEnd(); it.Next())
//     Use(it.GetKey(), *it.GetValue());
//
//   orv::StrMap<orv::cstring> props(false);      // keys compared ignoring ASCII case
//   orv::IntMap<float> weights;
//
// String keys are hashed with h = (h << 8) ^ crc32_table[(h >> 24) ^ byte] (32-bit, from 0);
// case-insensitive maps fold 'A'..'Z' to 'a'..'z' first. Case-sensitive keys are equal when
// their bytes are (NUL bytes included); case-insensitive ones when strptr::CompareNoCase is 0.
// Int keys go to bucket (unsigned) key mod buckets. A map belongs to one thread at a time.
// Allocation failures throw MemErrorX; a value operation may throw what the value type throws.
// In both cases the map stays valid and keeps every entry it had.
#ifndef ORV_CORE_STRMAP_H
#define ORV_CORE_STRMAP_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/hashmap.h>
#include <orv/core/memory.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>

#include <cstdint>
#include <cstring>
#include <new>

// Private helpers of exported classes stay out of the dynamic symbol table, so that calls among
// them are direct and can be inlined.
#ifndef ORV_HIDDEN
#define ORV_HIDDEN __attribute__((visibility("hidden")))
#endif

namespace orv {

namespace detail {
// The copy, assignment and chain copy shared by StrMapBase and IntMapBase (strmap.cpp).
template <class Map>
struct MapBody;
}  // namespace detail

// The operations on the values of an untyped map, and their size in bytes.
struct CtorInfo {
  void (*construct)(void* value);                     // default construction in raw storage
  void (*destroy)(void* value);                       // destruction (storage stays)
  void (*copyConstruct)(void* dst, void const* src);  // copy into raw storage
  void (*assign)(void* dst, void const* src);         // assignment to a live value
  int valueSize;
};

namespace detail {
template <class T>
struct CtorOps {
  static void Construct(void* p) { ::new (p) T(); }
  static void Destroy(void* p) { static_cast<T*>(p)->~T(); }
  static void CopyConstruct(void* d, void const* s) { ::new (d) T(*static_cast<T const*>(s)); }
  static void Assign(void* d, void const* s) { *static_cast<T*>(d) = *static_cast<T const*>(s); }
};
}  // namespace detail

// The CtorInfo of T: value-initialisation, destruction, copy construction, assignment and
// sizeof(T). For cstring values: the empty string, dropping the reference, sharing the source's
// block, cstring::Set. T must not need more than 8-byte alignment.
template <class T>
CtorInfo const& CtorInfoOf() {
  static_assert(alignof(T) <= 8, "map values are 8-byte aligned");
  static CtorInfo const info = {&detail::CtorOps<T>::Construct, &detail::CtorOps<T>::Destroy,
                                &detail::CtorOps<T>::CopyConstruct, &detail::CtorOps<T>::Assign,
                                static_cast<int>(sizeof(T))};
  return info;
}

namespace detail {
// Tables for hashing string keys eight bytes at a time. t is crc32_table (the one-byte step
// h = (h << 8) ^ t[(h >> 24) ^ b]). The step is linear over GF(2), and four steps shift the old h
// out entirely, so after four bytes h depends only on w = h ^ (b0 << 24 | b1 << 16 | b2 << 8 |
// b3): h = U(w) = u[0][w & 0xFF] ^ u[1][(w >> 8) & 0xFF] ^ u[2][(w >> 16) & 0xFF] ^ u[3][w >> 24],
// where u[k][x] is four zero-byte steps from h = x << 8k. Eight bytes give U(U(w1) ^ w2) =
// U(U(w1)) ^ U(w2), and v[k][x] = U(u[k][x]) makes U(U(w1)) one round of lookups too. The last
// m < 4 bytes t, taken as a number, give (h << 8m) ^ U((h >> (32 - 8m)) ^ t): their steps from 0
// are those of the word t (leading zero bytes leave 0 unchanged), and the top m bytes of h enter
// as the first m bytes do.
struct StrHashTables {
  uint32_t t[256];
  uint32_t u[4][256];
  uint32_t v[4][256];
  constexpr StrHashTables() : t(), u(), v() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    for (int k = 0; k < 4; ++k) {
      for (uint32_t x = 0; x < 256; ++x) {
        uint32_t h = x << (8 * k);
        for (int step = 0; step < 4; ++step) h = (h << 8) ^ t[h >> 24];
        u[k][x] = h;
      }
    }
    for (int k = 0; k < 4; ++k) {
      for (uint32_t x = 0; x < 256; ++x) {
        uint32_t const w = u[k][x];
        v[k][x] = u[0][w & 0xFF] ^ u[1][(w >> 8) & 0xFF] ^ u[2][(w >> 16) & 0xFF] ^ u[3][w >> 24];
      }
    }
  }
};
inline constexpr StrHashTables kStrHashTables{};

// Adds 32 to every byte of w in 'A'..'Z' and leaves the others (those of 128 up included).
constexpr uint32_t FoldAsciiUpper4(uint32_t w) {
  uint32_t const low7 = w & 0x7F7F7F7Fu;
  uint32_t const atLeastA = low7 + 0x3F3F3F3Fu;  // top bit set where low7 >= 'A'
  uint32_t const aboveZ = low7 + 0x25252525u;    // top bit set where low7 > 'Z'
  uint32_t const upper = atLeastA & ~aboveZ & ~w & 0x80808080u;
  return w | (upper >> 2);
}
}  // namespace detail

// A string-keyed map of untyped values.
class ORV_API StrMapBase {
 public:
  // The leading key bytes an entry keeps beside its hash.
  static constexpr int kHeadBytes = 16;

  // One entry: the chain link, the key's hash (rehashing needs no key), its length and its first
  // kHeadBytes bytes, then the key itself (in the case it was added with), then the value bytes.
  // A lookup reads only the first 32 bytes: a key of up to kHeadBytes is confirmed, and most
  // mismatches are rejected, without touching the key's own block.
  struct alignas(8) Entry {
    Entry* next;
    uint32_t hash;
    int length;
    char head[kHeadBytes];  // the first min(length, kHeadBytes) bytes of key; the rest unset
    cstring key;
    void* Value() { return reinterpret_cast<char*>(this) + sizeof(Entry); }
    void const* Value() const { return reinterpret_cast<char const*>(this) + sizeof(Entry); }
  };

  // Walks the entries bucket by bucket, each chain from its head. Changing the map ends the walk
  // (the iterator is then undefined).
  class ORV_API Iter {
   public:
    explicit Iter(StrMapBase const& map);
    bool AtEnd() const { return m_link == nullptr || *m_link == nullptr; }
    explicit operator bool() const { return !AtEnd(); }
    void Next();
    Entry* GetEntry() const { return *m_link; }
    cstring const& GetKey() const { return (*m_link)->key; }
    void* GetValue() const { return (*m_link)->Value(); }

   private:
    void NextBucket();

    StrMapBase const* m_map;
    int m_bucket;
    Entry* const* m_link;  // the link (bucket slot or next field) holding the current entry
  };

  // 3 empty buckets; the value operations are copied; nodes of the entry plus the value size
  // from a pool of 32 nodes per chunk.
  explicit StrMapBase(CtorInfo const& info, bool caseSensitive = true);
  // The same flag, operations, bucket count and pool sizes; every chain copied in order (keys
  // copied, values copy-constructed), so the copy iterates as its source does.
  StrMapBase(StrMapBase const& other);
  // Self-assignment keeps the map. Otherwise destroys every entry, then takes the other's case
  // flag and operations (the value sizes must agree), its bucket count and a copy of every chain
  // in order.
  StrMapBase& operator=(StrMapBase const& other);
  // Destroys every value and key; the pool frees its chunks.
  ~StrMapBase();

  // The value of the key, or null. Inline: lookups are the hot path of every user.
  void* Find(strptr key) const {
    Entry* e = Lookup(key, HashKey(key, m_caseSensitive));
    return e ? e->Value() : nullptr;
  }
  // The value of the key; a new entry with a default-constructed value when absent.
  void* Add(strptr key);
  // Present: the value is assigned from *value. Absent: a new entry copy-constructed from
  // *value. Returns the entry's value.
  void* Add(strptr key, void const* value);
  // As Add(key); isNew tells whether the entry was created.
  void* AddNoValue(strptr key, bool& isNew);
  // Absent: a new entry copy-constructed from *value, true. Present: nothing changes, false.
  bool MaybeAdd(strptr key, void const* value);
  // Unlinks the key's entry, destroys its value and key and gives the node back: true; false
  // when absent. The bucket array never shrinks.
  bool Remove(strptr key);
  // Destroys every entry (the pool keeps its chunks for reuse); 3 empty buckets.
  void Flush();
  // Relinks every entry into exactly n buckets (nothing when n is the bucket count). Throws
  // ErrorX "Hash map: bucket count must be positive" for n < 1.
  void Realloc(int n);
  // Room for n more entries: when count + n exceeds the larger of 2 x buckets and count, rehash
  // into FindHashPrime(count + n) buckets; the pool gets room for n more nodes.
  void Reserve(int n);
  // Room for n entries in all: when n exceeds the larger of 2 x buckets and count, rehash into
  // FindHashPrime(n) buckets; the pool gets room for n - count more nodes.
  void AbsReserve(int n);
  // Reserve(other's count), then adds every entry of other in its iteration order: with
  // Add(key, value) when replace is true (the other's values win), else with MaybeAdd. Adding a
  // map to itself changes nothing.
  void AddMap(StrMapBase const& other, bool replace);
  // Exchanges everything, pools included.
  void Swap(StrMapBase& other) noexcept;
  // Shrinks the bucket array's storage to its bucket count.
  void Compact();
  // The pool's totals, then the bucket array (buckets x pointer size used, capacity x pointer
  // size allocated, 1 block). Key strings are not counted.
  void AddMemUsage(double& used, double& allocated, double& blocks) const;

  int GetCount() const { return m_count; }
  int GetBucketCount() const { return m_buckets.count; }
  bool IsCaseSensitive() const { return m_caseSensitive; }
  CtorInfo const& GetCtorInfo() const { return m_info; }
  // Nodes taken from the pool and not given back (one per entry).
  int GetNumPoolNodes() const { return m_pool.GetNumAllocatedElems(); }

  // The hash of a key as the map computes it (before the modulo by the bucket count).
  // Eight bytes at a time (the same value as one byte at a time, see detail::StrHashTables).
  static uint32_t HashKey(strptr key, bool caseSensitive) {
    auto const& tables = detail::kStrHashTables;
    auto const* p = reinterpret_cast<unsigned char const*>(key.chars);
    int const n = key.length;
    auto word = [p, caseSensitive](int i) {
      uint32_t w = uint32_t{p[i]} << 24 | uint32_t{p[i + 1]} << 16 | uint32_t{p[i + 2]} << 8 |
                   uint32_t{p[i + 3]};
      return caseSensitive ? w : detail::FoldAsciiUpper4(w);
    };
    auto round = [&tables](uint32_t w) {
      return tables.u[0][w & 0xFF] ^ tables.u[1][(w >> 8) & 0xFF] ^ tables.u[2][(w >> 16) & 0xFF] ^
             tables.u[3][w >> 24];
    };
    auto round8 = [&tables, &round](uint32_t w1, uint32_t w2) {
      return tables.v[0][w1 & 0xFF] ^ tables.v[1][(w1 >> 8) & 0xFF] ^
             tables.v[2][(w1 >> 16) & 0xFF] ^ tables.v[3][w1 >> 24] ^ round(w2);
    };
    if (n >= 8 && n <= 16) {
      // Leading zero bytes leave the hash at 0, so the key counts as 16 bytes with zeros in
      // front: two rounds, taken from two overlapping 8-byte loads, without branching on n.
      uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
      a = __builtin_bswap64(a);
      b = __builtin_bswap64(b);
#endif
      int const extra = 8 * (n - 8);  // bits of the key beyond its first 8 bytes: 0 to 64
      uint64_t const low = extra == 64 ? b : b & ((uint64_t{1} << extra) - 1);
      uint64_t const high = extra == 0 ? 0 : a >> (64 - extra);
      uint64_t const lowWords = extra == 64 ? b : (a << extra) | low;
      uint32_t w[4] = {static_cast<uint32_t>(high >> 32), static_cast<uint32_t>(high),
                       static_cast<uint32_t>(lowWords >> 32), static_cast<uint32_t>(lowWords)};
      if (!caseSensitive)
        for (uint32_t& x : w) x = detail::FoldAsciiUpper4(x);
      return round8(round8(w[0], w[1]) ^ w[2], w[3]);
    }
    uint32_t h = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8) h = round8(h ^ word(i), word(i + 4));
    if (i + 4 <= n) {
      h = round(h ^ word(i));
      i += 4;
    }
    int const m = n - i;
    if (m > 0) {
      uint32_t t = 0;
      for (int k = i; k < n; ++k) {
        unsigned b = p[k];
        if (!caseSensitive && b - 'A' < 26u) b += 32;
        t = (t << 8) | b;
      }
      int const shift = 8 * m;
      h = (h << shift) ^ round((h >> (32 - shift)) ^ t);
    }
    return h;
  }

 private:
  friend class Iter;
  friend struct detail::MapBody<StrMapBase>;

  // Case-sensitive key equality, the lengths being equal: the same bytes, NUL bytes included.
  // The key's block is read only past the head.
  static bool SameBytes(Entry const* e, strptr key) {
    int const n = key.length;
    if (n >= 8 && n <= kHeadBytes) {
      // Two overlapping words cover the key; the head is not read past n.
      return Load8(e->head) == Load8(key.chars) &&
             Load8(e->head + n - 8) == Load8(key.chars + n - 8);
    }
    if (n < 8) return n == 0 || std::memcmp(e->head, key.chars, n) == 0;
    return std::memcmp(e->head, key.chars, kHeadBytes) == 0 &&
           std::memcmp(e->key.GetChars() + kHeadBytes, key.chars + kHeadBytes, n - kHeadBytes) == 0;
  }
  static uint64_t Load8(char const* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  // Case-insensitive key equality, the lengths being equal.
  static bool SameNoCase(Entry const* e, strptr key) {
    if (key.length <= kHeadBytes) return strptr(e->head, key.length).CompareNoCase(key) == 0;
    return strptr(e->key).CompareNoCase(key) == 0;
  }
  // The entry of the key whose hash is h, or null.
  Entry* Lookup(strptr key, uint32_t h) const {
    Entry* e = m_buckets.data[h % static_cast<uint32_t>(m_buckets.count)];
    if (m_caseSensitive) {
      for (; e; e = e->next) {
        if (e->hash == h && e->length == key.length && SameBytes(e, key)) return e;
      }
    } else {
      for (; e; e = e->next) {
        if (e->hash == h && e->length == key.length && SameNoCase(e, key)) return e;
      }
    }
    return nullptr;
  }
  // A new entry at the front of the chain of hash h.
  ORV_HIDDEN Entry* NewEntry(strptr key, uint32_t h, void const* value);
  ORV_HIDDEN void DestroyEntry(Entry* e) noexcept;
  ORV_HIDDEN void GrowForOneMore();
  // The key-specific parts of the shared body: a copy of src's key in e (raw storage), the
  // destruction of e's key, the settings a copy takes besides the value operations.
  ORV_HIDDEN static void CopyKey(Entry* e, Entry const* src);
  ORV_HIDDEN static void DropKey(Entry* e) noexcept;
  ORV_HIDDEN void TakeSettings(StrMapBase const& other);
  // Threads all entries into one list through their next links (each bucket's chain, from
  // bucket 0 up, put in front of the list so far), leaving the bucket slots as they are.
  ORV_HIDDEN Entry* CollectBuckets() const;

  bool m_caseSensitive;
  TAry<Entry*> m_buckets;
  int m_count;
  CtorInfo m_info;
  MemMgrBase m_pool;
};

// An int-keyed map of untyped values.
class ORV_API IntMapBase {
 public:
  // One entry: the key, the chain link, then the value bytes.
  struct alignas(8) Entry {
    int key;
    Entry* next;
    void* Value() { return reinterpret_cast<char*>(this) + sizeof(Entry); }
    void const* Value() const { return reinterpret_cast<char const*>(this) + sizeof(Entry); }
  };

  class ORV_API Iter {
   public:
    explicit Iter(IntMapBase const& map);
    bool AtEnd() const { return m_link == nullptr || *m_link == nullptr; }
    explicit operator bool() const { return !AtEnd(); }
    void Next();
    Entry* GetEntry() const { return *m_link; }
    int GetKey() const { return (*m_link)->key; }
    void* GetValue() const { return (*m_link)->Value(); }

   private:
    void NextBucket();

    IntMapBase const* m_map;
    int m_bucket;
    Entry* const* m_link;
  };

  // The members behave as those of StrMapBase, with int keys.
  explicit IntMapBase(CtorInfo const& info);
  IntMapBase(IntMapBase const& other);
  IntMapBase& operator=(IntMapBase const& other);
  ~IntMapBase();

  void* Find(int key) const {
    Entry* e = m_buckets.data[static_cast<unsigned>(key) % static_cast<unsigned>(m_buckets.count)];
    for (; e; e = e->next) {
      if (e->key == key) return e->Value();
    }
    return nullptr;
  }
  void* Add(int key);
  void* Add(int key, void const* value);
  void* AddNoValue(int key, bool& isNew);
  bool MaybeAdd(int key, void const* value);
  bool Remove(int key);
  void Flush();
  void Realloc(int n);
  void Reserve(int n);
  void AbsReserve(int n);
  void AddMap(IntMapBase const& other, bool replace);
  void Swap(IntMapBase& other) noexcept;
  void Compact();
  void AddMemUsage(double& used, double& allocated, double& blocks) const;
  // Empties keys (a borrowed array is forgotten), makes room for count keys and appends every
  // key in iteration order.
  void GetKeys(TAry<int>& keys) const;

  int GetCount() const { return m_count; }
  int GetBucketCount() const { return m_buckets.count; }
  CtorInfo const& GetCtorInfo() const { return m_info; }
  int GetNumPoolNodes() const { return m_pool.GetNumAllocatedElems(); }

 private:
  friend class Iter;
  friend struct detail::MapBody<IntMapBase>;

  ORV_HIDDEN Entry** Slot(int key) const;
  ORV_HIDDEN Entry* FindEntry(int key, Entry** slot) const;
  ORV_HIDDEN Entry* NewEntry(int key, Entry** slot, void const* value);
  ORV_HIDDEN void DestroyEntry(Entry* e) noexcept;
  ORV_HIDDEN void GrowForOneMore();
  ORV_HIDDEN static void CopyKey(Entry* e, Entry const* src);
  ORV_HIDDEN static void DropKey(Entry* e) noexcept;
  ORV_HIDDEN void TakeSettings(IntMapBase const& other);
  ORV_HIDDEN Entry* CollectBuckets() const;

  TAry<Entry*> m_buckets;
  int m_count;
  CtorInfo m_info;
  MemMgrBase m_pool;
};

// A string-keyed map of T values.
template <class T>
class StrMap : public StrMapBase {
 public:
  explicit StrMap(bool caseSensitive = true) : StrMapBase(CtorInfoOf<T>(), caseSensitive) {}

  T* Find(strptr key) const { return static_cast<T*>(StrMapBase::Find(key)); }
  T* Add(strptr key) { return static_cast<T*>(StrMapBase::Add(key)); }
  T* Add(strptr key, T const& value) { return static_cast<T*>(StrMapBase::Add(key, &value)); }
  T* AddNoValue(strptr key, bool& isNew) {
    return static_cast<T*>(StrMapBase::AddNoValue(key, isNew));
  }
  bool MaybeAdd(strptr key, T const& value) { return StrMapBase::MaybeAdd(key, &value); }

  class Iter : public StrMapBase::Iter {
   public:
    explicit Iter(StrMap const& map) : StrMapBase::Iter(map) {}
    T* GetValue() const { return static_cast<T*>(StrMapBase::Iter::GetValue()); }
  };
};

// An int-keyed map of T values.
template <class T>
class IntMap : public IntMapBase {
 public:
  IntMap() : IntMapBase(CtorInfoOf<T>()) {}

  T* Find(int key) const { return static_cast<T*>(IntMapBase::Find(key)); }
  T* Add(int key) { return static_cast<T*>(IntMapBase::Add(key)); }
  T* Add(int key, T const& value) { return static_cast<T*>(IntMapBase::Add(key, &value)); }
  T* AddNoValue(int key, bool& isNew) {
    return static_cast<T*>(IntMapBase::AddNoValue(key, isNew));
  }
  bool MaybeAdd(int key, T const& value) { return IntMapBase::MaybeAdd(key, &value); }

  class Iter : public IntMapBase::Iter {
   public:
    explicit Iter(IntMap const& map) : IntMapBase::Iter(map) {}
    T* GetValue() const { return static_cast<T*>(IntMapBase::Iter::GetValue()); }
  };
};

}  // namespace orv

#endif  // ORV_CORE_STRMAP_H
