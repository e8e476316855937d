// The string- and int-keyed maps. Both keep the same chained layout; what differs is only how a
// key is hashed, compared, stored and destroyed.
#include <orv/core/strmap.h>

#include <orv/core/errorx.h>

#include <climits>
#include <cstring>
#include <utility>

namespace orv {

namespace {

constexpr int kInitialBuckets = 3;
constexpr int kNodesPerChunk = 32;

// Entries have the key and link first and the value right after them.
template <class E>
int NodeSize(CtorInfo const& info) {
  return static_cast<int>(sizeof(E)) + info.valueSize;
}

// Splices all chains into one list without allocating: each chain's tail is linked to the list
// gathered so far, so later buckets come first. Chains A-B, none, C give C-A-B. The slots keep
// their old heads, so the caller must clear them before relinking.
template <class E>
E* CollectChains(TAry<E*> const& buckets) {
  E* list = nullptr;
  for (int b = 0; b < buckets.count; ++b) {
    E* head = buckets.data[b];
    if (!head) continue;
    E* tail = head;
    while (tail->next) tail = tail->next;
    tail->next = list;
    list = head;
  }
  return list;
}

// Exactly n empty buckets; the storage must already hold n (so nothing can fail here).
template <class E>
void ClearBuckets(TAry<E*>& buckets, int n) {
  ORV_ASSERT(n <= buckets.capacity);
  buckets.SetSize(n);
  std::memset(static_cast<void*>(buckets.data), 0, sizeof(E*) * static_cast<size_t>(n));
}

// Makes the bucket storage hold n slots before anything is relinked, so that a failed
// allocation leaves the map as it was. The storage grows to exactly n.
template <class E>
void EnsureBucketStorage(TAry<E*>& buckets, int n) {
  if (n > buckets.capacity) buckets.Realloc(n);
}

// Fills the entry's copy of the key's length and leading bytes.
void SetKeyHead(StrMapBase::Entry* e, char const* chars, int length) {
  // The full length is stored even when only the first kHeadBytes characters fit in head. Head
  // bytes past a shorter key are left unwritten. An empty key skips memcpy, since its pointer may
  // be null.
  e->length = length;
  int const n = length < StrMapBase::kHeadBytes ? length : StrMapBase::kHeadBytes;
  if (n > 0) std::memcpy(e->head, chars, static_cast<size_t>(n));
}

[[noreturn]] void ThrowBadBucketCount() { throw ErrorX("Hash map: bucket count must be positive"); }

// Only the upper end needs a cap: callers pass a sum that has already exceeded a room of zero or
// more.
int ClampToInt(int64_t v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

}  // namespace

namespace detail {

// What the two maps share: they differ only in how an entry's key is copied and dropped
// (Map::CopyKey, Map::DropKey) and in the settings a copy takes besides the value operations
// (Map::TakeSettings).
template <class Map>
struct MapBody {
  using Entry = typename Map::Entry;

  // Destroys every entry; the buckets stay, all empty.
  static void DestroyAll(Map& m) noexcept {
    // Leaves m_count alone, so a caller that goes on using the map must zero it. The link is read
    // before DestroyEntry gives the node back to the pool.
    for (int b = 0; b < m.m_buckets.count; ++b) {
      Entry* e = m.m_buckets.data[b];
      while (e) {
        Entry* next = e->next;
        m.DestroyEntry(e);
        e = next;
      }
      m.m_buckets.data[b] = nullptr;
    }
  }

  // Appends a copy of every chain of other, in order, to the empty buckets of m (as many as
  // other has).
  static void CopyChains(Map& m, Map const& other) {
    // With equal bucket counts each entry belongs in the same slot as in other, so no key is
    // hashed again.
    ORV_ASSERT(m.m_buckets.count == other.m_buckets.count);
    for (int b = 0; b < other.m_buckets.count; ++b) {
      Entry** tail = &m.m_buckets.data[b];
      for (Entry const* src = other.m_buckets.data[b]; src; src = src->next) {
        Entry* e = static_cast<Entry*>(m.m_pool.New());
        // Until CopyKey succeeds there is no key to destroy, so only the node goes back.
        try {
          Map::CopyKey(e, src);
        } catch (...) {
          m.m_pool.Delete(e);
          throw;
        }
        // From here the key is alive and must be dropped before its node is returned.
        try {
          m.m_info.copyConstruct(e->Value(), src->Value());
        } catch (...) {
          Map::DropKey(e);
          m.m_pool.Delete(e);
          throw;
        }
        // The entry is linked and counted only once key and value are complete. If a later copy
        // throws, the chains hold finished entries only and m_count matches them.
        e->next = nullptr;
        *tail = e;
        tail = &e->next;
        ++m.m_count;
      }
    }
  }

  // The copy constructor's body, once m has other's settings, bucket count and pool sizes.
  static void CopyFrom(Map& m, Map const& other) {
    m.m_pool.Reserve(other.m_count);
    // The destructor does not run for a map whose constructor throws, so the entries copied so far
    // must be destroyed here, while the pool still exists.
    try {
      CopyChains(m, other);
    } catch (...) {
      DestroyAll(m);
      throw;
    }
  }

  // The old contents are destroyed before the copy is made. If an allocation or a value copy
  // throws, they are gone, and m is left empty or with the entries copied so far, still
  // consistent.
  static Map& Assign(Map& m, Map const& other) {
    // Without this test self-assignment would destroy its own source.
    if (&m == &other) return m;
    // The pool's node size was fixed from valueSize at construction, so values of another size
    // would not fit the nodes.
    ORV_ASSERT(m.m_info.valueSize == other.m_info.valueSize);
    DestroyAll(m);
    m.m_count = 0;
    ClearBuckets(m.m_buckets, kInitialBuckets);
    // The chains are copied as they are, so the keys must hash as they do in the other map.
    m.TakeSettings(other);
    // The value operations may change only after DestroyAll, because the old entries must be
    // destroyed by the operations that made them.
    m.m_info = other.m_info;
    m.m_pool.Reserve(other.m_count);
    EnsureBucketStorage(m.m_buckets, other.m_buckets.count);
    ClearBuckets(m.m_buckets, other.m_buckets.count);
    CopyChains(m, other);
    return m;
  }
};

}  // namespace detail

// =============================================================================================
// StrMapBase

StrMapBase::StrMapBase(CtorInfo const& info, bool caseSensitive)
    : m_caseSensitive(caseSensitive),
      m_buckets(kInitialBuckets, true),
      m_count(0),
      m_info(info),
      m_pool(NodeSize<Entry>(info), kNodesPerChunk) {}

// Starts with other's bucket count rather than kInitialBuckets, because CopyChains copies slot by
// slot.
StrMapBase::StrMapBase(StrMapBase const& other)
    : m_caseSensitive(other.m_caseSensitive),
      m_buckets(other.m_buckets.count, true),
      m_count(0),
      m_info(other.m_info),
      m_pool(other.m_pool.GetElemSize(), other.m_pool.GetChunkSize()) {
  detail::MapBody<StrMapBase>::CopyFrom(*this, other);
}

StrMapBase& StrMapBase::operator=(StrMapBase const& other) {
  return detail::MapBody<StrMapBase>::Assign(*this, other);
}

StrMapBase::~StrMapBase() { detail::MapBody<StrMapBase>::DestroyAll(*this); }

// The cstring copy is the step that may throw, and it comes first. The hash is taken over
// unchanged, which holds only while both maps have the same case setting. Passing src->head is
// enough, as SetKeyHead reads at most kHeadBytes characters.
void StrMapBase::CopyKey(Entry* e, Entry const* src) {
  ::new (static_cast<void*>(&e->key)) cstring(src->key);
  e->hash = src->hash;
  SetKeyHead(e, src->head, src->length);
}

void StrMapBase::DropKey(Entry* e) noexcept { e->key.~cstring(); }

void StrMapBase::TakeSettings(StrMapBase const& other) { m_caseSensitive = other.m_caseSensitive; }

// Does not look for duplicates: the caller must have searched for the key first, and h must be its
// hash under m_caseSensitive. A null value default-constructs the new one. If either construction
// throws, the map is unchanged.
StrMapBase::Entry* StrMapBase::NewEntry(strptr key, uint32_t h, void const* value) {
  Entry* e = static_cast<Entry*>(m_pool.New());
  try {
    ::new (static_cast<void*>(&e->key)) cstring(key);
  } catch (...) {
    m_pool.Delete(e);
    throw;
  }
  try {
    if (value) {
      m_info.copyConstruct(e->Value(), value);
    } else {
      m_info.construct(e->Value());
    }
  } catch (...) {
    e->key.~cstring();
    m_pool.Delete(e);
    throw;
  }
  // The slot is worked out from the current bucket count: hash 10 with 3 buckets goes to slot 1.
  // The entry becomes the head of its chain.
  Entry** slot = &m_buckets.data[h % static_cast<uint32_t>(m_buckets.count)];
  e->hash = h;
  SetKeyHead(e, key.chars, key.length);
  e->next = *slot;
  *slot = e;
  ++m_count;
  return e;
}

// Neither unlinks the entry nor lowers m_count; both are left to the caller.
void StrMapBase::DestroyEntry(Entry* e) noexcept {
  m_info.destroy(e->Value());
  DropKey(e);
  m_pool.Delete(e);
}

// Allows two entries per bucket on average. With 3 buckets the sixth entry still fits (6 > 6 is
// false), and the seventh triggers the rehash.
void StrMapBase::GrowForOneMore() {
  if (int64_t{m_count} + 1 > 2 * int64_t{m_buckets.count}) {
    Realloc(FindNextHashPrime(m_buckets.count));
  }
}

// A new key gets a default-constructed value; an existing one keeps its value.
void* StrMapBase::Add(strptr key) {
  bool isNew;
  return AddNoValue(key, isNew);
}

// Growth is checked before the search, so even overwriting an existing key can rehash. Rehashing
// relinks the nodes without moving them, so value pointers handed out earlier stay valid.
void* StrMapBase::Add(strptr key, void const* value) {
  GrowForOneMore();
  uint32_t h = HashKey(key, m_caseSensitive);
  if (Entry* e = Lookup(key, h)) {
    m_info.assign(e->Value(), value);
    return e->Value();
  }
  return NewEntry(key, h, value)->Value();
}

void* StrMapBase::AddNoValue(strptr key, bool& isNew) {
  GrowForOneMore();
  uint32_t h = HashKey(key, m_caseSensitive);
  if (Entry* e = Lookup(key, h)) {
    isNew = false;
    return e->Value();
  }
  void* v = NewEntry(key, h, nullptr)->Value();
  // Set last, so isNew is not written when NewEntry throws.
  isNew = true;
  return v;
}

bool StrMapBase::MaybeAdd(strptr key, void const* value) {
  GrowForOneMore();
  uint32_t h = HashKey(key, m_caseSensitive);
  if (Lookup(key, h)) return false;
  NewEntry(key, h, value);
  return true;
}

// Lookup yields the entry but not the link leading to it, so the chain is walked again. That walk
// has no end test because the entry is known to be in it. The bucket count does not shrink.
bool StrMapBase::Remove(strptr key) {
  uint32_t h = HashKey(key, m_caseSensitive);
  Entry* e = Lookup(key, h);
  if (!e) return false;
  Entry** link = &m_buckets.data[h % static_cast<uint32_t>(m_buckets.count)];
  while (*link != e) link = &(*link)->next;
  *link = e->next;
  DestroyEntry(e);
  --m_count;
  return true;
}

void StrMapBase::Flush() {
  detail::MapBody<StrMapBase>::DestroyAll(*this);
  m_count = 0;
  ClearBuckets(m_buckets, kInitialBuckets);
}

StrMapBase::Entry* StrMapBase::CollectBuckets() const { return CollectChains(m_buckets); }

// Relinks each entry by its stored hash, so no key is read: hash 10 moves from slot 1 of 3 to slot
// 3 of 7. The chains must be collected before the slots are cleared, and until relinked the
// entries are reachable only through the local list, so nothing in between may throw.
void StrMapBase::Realloc(int n) {
  // Slots are found by a remainder, so zero buckets would mean dividing by zero.
  if (n < 1) ThrowBadBucketCount();
  if (n == m_buckets.count) return;
  EnsureBucketStorage(m_buckets, n);
  Entry* list = CollectBuckets();
  ClearBuckets(m_buckets, n);
  auto const buckets = static_cast<uint32_t>(n);
  while (list) {
    Entry* next = list->next;
    Entry** slot = &m_buckets.data[list->hash % buckets];
    list->next = *slot;
    *slot = list;
    list = next;
  }
}

// n counts entries to come, not the total. With 5 entries in 3 buckets the room is 6: Reserve(1)
// keeps the buckets, while Reserve(2) needs 7 and rehashes.
void StrMapBase::Reserve(int n) {
  int64_t need = int64_t{m_count} + n;
  int64_t room = 2 * int64_t{m_buckets.count};
  // A map set to few buckets through Realloc can hold more than two entries per bucket. Counting
  // those as room keeps Reserve(0) from undoing that choice.
  if (room < m_count) room = m_count;
  if (need > room) Realloc(FindHashPrime(ClampToInt(need)));
  m_pool.Reserve(n);
}

// Here n is the wanted total, so the pool is asked only for the difference, which is negative when
// the map already holds more.
void StrMapBase::AbsReserve(int n) {
  int64_t room = 2 * int64_t{m_buckets.count};
  if (room < m_count) room = m_count;
  if (n > room) Realloc(FindHashPrime(n));
  m_pool.Reserve(n - m_count);
}

// Reserves as if every key of other were new, so shared keys leave spare room. With replace
// other's values win, otherwise the present ones stay. If a copy throws, the entries added before
// it remain.
void StrMapBase::AddMap(StrMapBase const& other, bool replace) {
  if (&other == this) return;
  Reserve(other.m_count);
  for (Iter it(other); !it.AtEnd(); it.Next()) {
    if (replace) {
      Add(strptr(it.GetKey()), it.GetValue());
    } else {
      MaybeAdd(strptr(it.GetKey()), it.GetValue());
    }
  }
}

// The pools must change hands with the buckets, since every entry lives in its own map's pool.
// Entries do not move, so pointers to values stay valid but now belong to the other map.
void StrMapBase::Swap(StrMapBase& other) noexcept {
  std::swap(m_caseSensitive, other.m_caseSensitive);
  m_buckets.Swap(other.m_buckets);
  std::swap(m_count, other.m_count);
  std::swap(m_info, other.m_info);
  m_pool.Swap(other.m_pool);
}

// Trims the bucket array only; the pool is not touched.
void StrMapBase::Compact() { m_buckets.Compact(); }

// Adds to the caller's running totals, which must therefore be initialized beforehand.
void StrMapBase::AddMemUsage(double& used, double& allocated, double& blocks) const {
  m_pool.AddMemUsage(used, allocated, blocks);
  m_buckets.AddMemUsage(used, allocated, blocks);
}

// Starting at -1 lets the pre-increment in NextBucket begin with slot 0. For an empty map the link
// ends up null, which marks the end.
StrMapBase::Iter::Iter(StrMapBase const& map) : m_map(&map), m_bucket(-1), m_link(nullptr) {
  NextBucket();
}

void StrMapBase::Iter::NextBucket() {
  while (++m_bucket < m_map->m_buckets.count) {
    if (m_map->m_buckets.data[m_bucket]) {
      m_link = &m_map->m_buckets.data[m_bucket];
      return;
    }
  }
  m_link = nullptr;
}

// Must not be called at the end, as it follows m_link. The link points into the bucket array or
// the previous entry, so a rehash or the removal of that entry makes the iterator unusable.
void StrMapBase::Iter::Next() {
  m_link = &(*m_link)->next;
  if (*m_link == nullptr) NextBucket();
}

// =============================================================================================
// IntMapBase

IntMapBase::IntMapBase(CtorInfo const& info)
    : m_buckets(kInitialBuckets, true),
      m_count(0),
      m_info(info),
      m_pool(NodeSize<Entry>(info), kNodesPerChunk) {}

IntMapBase::IntMapBase(IntMapBase const& other)
    : m_buckets(other.m_buckets.count, true),
      m_count(0),
      m_info(other.m_info),
      m_pool(other.m_pool.GetElemSize(), other.m_pool.GetChunkSize()) {
  detail::MapBody<IntMapBase>::CopyFrom(*this, other);
}

IntMapBase& IntMapBase::operator=(IntMapBase const& other) {
  return detail::MapBody<IntMapBase>::Assign(*this, other);
}

IntMapBase::~IntMapBase() { detail::MapBody<IntMapBase>::DestroyAll(*this); }

// A plain int copy cannot fail and leaves nothing for DropKey to destroy.
void IntMapBase::CopyKey(Entry* e, Entry const* src) { e->key = src->key; }

void IntMapBase::DropKey(Entry*) noexcept {}

void IntMapBase::TakeSettings(IntMapBase const&) {}

// The unsigned cast keeps negative keys in range: with 32-bit ints, -1 becomes 4294967295 and
// lands in slot 0 of 3, where a signed remainder would give -1.
IntMapBase::Entry** IntMapBase::Slot(int key) const {
  return &m_buckets.data[static_cast<unsigned>(key) % static_cast<unsigned>(m_buckets.count)];
}

IntMapBase::Entry* IntMapBase::FindEntry(int key, Entry** slot) const {
  for (Entry* e = *slot; e; e = e->next) {
    if (e->key == key) return e;
  }
  return nullptr;
}

// The slot must come from Slot(key) after any growth, and the key must be known to be absent. The
// entry is linked only after its value is built, so a throwing constructor leaves the chain as it
// was.
IntMapBase::Entry* IntMapBase::NewEntry(int key, Entry** slot, void const* value) {
  Entry* e = static_cast<Entry*>(m_pool.New());
  e->key = key;
  try {
    if (value) {
      m_info.copyConstruct(e->Value(), value);
    } else {
      m_info.construct(e->Value());
    }
  } catch (...) {
    m_pool.Delete(e);
    throw;
  }
  e->next = *slot;
  *slot = e;
  ++m_count;
  return e;
}

void IntMapBase::DestroyEntry(Entry* e) noexcept {
  m_info.destroy(e->Value());
  DropKey(e);
  m_pool.Delete(e);
}

void IntMapBase::GrowForOneMore() {
  if (int64_t{m_count} + 1 > 2 * int64_t{m_buckets.count}) {
    Realloc(FindNextHashPrime(m_buckets.count));
  }
}

void* IntMapBase::Add(int key) {
  bool isNew;
  return AddNoValue(key, isNew);
}

void* IntMapBase::Add(int key, void const* value) {
  // Growth has to come before Slot, because a rehash can move the bucket array and change the
  // key's slot.
  GrowForOneMore();
  Entry** slot = Slot(key);
  if (Entry* e = FindEntry(key, slot)) {
    m_info.assign(e->Value(), value);
    return e->Value();
  }
  return NewEntry(key, slot, value)->Value();
}

void* IntMapBase::AddNoValue(int key, bool& isNew) {
  GrowForOneMore();
  Entry** slot = Slot(key);
  if (Entry* e = FindEntry(key, slot)) {
    isNew = false;
    return e->Value();
  }
  void* v = NewEntry(key, slot, nullptr)->Value();
  isNew = true;
  return v;
}

bool IntMapBase::MaybeAdd(int key, void const* value) {
  GrowForOneMore();
  Entry** slot = Slot(key);
  if (FindEntry(key, slot)) return false;
  NewEntry(key, slot, value);
  return true;
}

// Walks the links rather than the entries, so the first entry of a chain needs no special case and
// one pass both finds and unlinks.
bool IntMapBase::Remove(int key) {
  for (Entry** link = Slot(key); *link; link = &(*link)->next) {
    Entry* e = *link;
    if (e->key == key) {
      *link = e->next;
      DestroyEntry(e);
      --m_count;
      return true;
    }
  }
  return false;
}

void IntMapBase::Flush() {
  detail::MapBody<IntMapBase>::DestroyAll(*this);
  m_count = 0;
  ClearBuckets(m_buckets, kInitialBuckets);
}

IntMapBase::Entry* IntMapBase::CollectBuckets() const { return CollectChains(m_buckets); }

void IntMapBase::Realloc(int n) {
  if (n < 1) ThrowBadBucketCount();
  if (n == m_buckets.count) return;
  EnsureBucketStorage(m_buckets, n);
  Entry* list = CollectBuckets();
  ClearBuckets(m_buckets, n);
  auto const buckets = static_cast<unsigned>(n);
  while (list) {
    Entry* next = list->next;
    // No hash is stored here, so the slot is worked out from the key again. The formula must match
    // the one in Slot, or later searches would miss the entry.
    Entry** slot = &m_buckets.data[static_cast<unsigned>(list->key) % buckets];
    list->next = *slot;
    *slot = list;
    list = next;
  }
}

// Only the excess over the current room causes a rehash, but the prime is then chosen for the full
// need, not half of it.
void IntMapBase::Reserve(int n) {
  int64_t need = int64_t{m_count} + n;
  int64_t room = 2 * int64_t{m_buckets.count};
  if (room < m_count) room = m_count;
  if (need > room) Realloc(FindHashPrime(ClampToInt(need)));
  m_pool.Reserve(n);
}

void IntMapBase::AbsReserve(int n) {
  int64_t room = 2 * int64_t{m_buckets.count};
  if (room < m_count) room = m_count;
  if (n > room) Realloc(FindHashPrime(n));
  m_pool.Reserve(n - m_count);
}

// Values are copied with this map's operations, so both maps must hold the same value type.
void IntMapBase::AddMap(IntMapBase const& other, bool replace) {
  if (&other == this) return;
  Reserve(other.m_count);
  for (Iter it(other); !it.AtEnd(); it.Next()) {
    if (replace) {
      Add(it.GetKey(), it.GetValue());
    } else {
      MaybeAdd(it.GetKey(), it.GetValue());
    }
  }
}

void IntMapBase::Swap(IntMapBase& other) noexcept {
  m_buckets.Swap(other.m_buckets);
  std::swap(m_count, other.m_count);
  std::swap(m_info, other.m_info);
  m_pool.Swap(other.m_pool);
}

void IntMapBase::Compact() { m_buckets.Compact(); }

void IntMapBase::AddMemUsage(double& used, double& allocated, double& blocks) const {
  m_pool.AddMemUsage(used, allocated, blocks);
  m_buckets.AddMemUsage(used, allocated, blocks);
}

// Replaces the contents of keys. The order is that of the buckets, not sorted: adding 4, 1, 2 to a
// map with 3 buckets gives 1, 4, 2, as 1 goes in front of 4 in slot 1.
void IntMapBase::GetKeys(TAry<int>& keys) const {
  keys.Flush();
  keys.AbsReserve(m_count);
  for (Iter it(*this); !it.AtEnd(); it.Next()) keys.qAdd(it.GetKey());
}

IntMapBase::Iter::Iter(IntMapBase const& map) : m_map(&map), m_bucket(-1), m_link(nullptr) {
  NextBucket();
}

// Skips empty slots, so a non-null link leads to an entry.
void IntMapBase::Iter::NextBucket() {
  while (++m_bucket < m_map->m_buckets.count) {
    if (m_map->m_buckets.data[m_bucket]) {
      m_link = &m_map->m_buckets.data[m_bucket];
      return;
    }
  }
  m_link = nullptr;
}

void IntMapBase::Iter::Next() {
  m_link = &(*m_link)->next;
  if (*m_link == nullptr) NextBucket();
}

}  // namespace orv
