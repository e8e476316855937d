// Binary min-heaps with strict comparisons: an item moves only past strictly larger keys and
// the left child wins a tie, so equal keys never swap and their order out of the heap is fixed.
#include <orv/core/heap.h>

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>

#include <cstring>

namespace orv {

namespace detail {

// Doubles the capacity, raises it to need if that is more, and cuts it to the largest count whose
// bytes fit an int. From 4 elements, need 5 gives 8 and need 100 gives 100. A need above the limit
// throws, so the result is never below need.
int GrowHeapCapacity(int capacity, int64_t need, int elemSize) {
  int64_t const maxElems = INT_MAX / elemSize;
  if (need > maxElems) {
    throw MemErrorX("malloc failed", INT_MAX);
  }
  int64_t cap = 2 * int64_t{capacity};
  if (cap < need) cap = need;
  if (cap > maxElems) cap = maxElems;
  return static_cast<int>(cap);
}

}  // namespace detail

namespace {

// Parent and first child of a slot; children are computed in 64 bits so that a heap near the
// int limit cannot overflow.
inline int Parent(int s) { return (s - 1) / 2; }
inline int64_t LeftChild(int s) { return 2 * int64_t{s} + 1; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Heap

Heap::Heap(int n) : m_count(0), m_capacity(0), m_position(nullptr), m_entries(nullptr) {
  if (n > 0) Realloc(n);
}

Heap::~Heap() {
  free_chk(m_entries);
  free_chk(m_position);
}

// Opens a hole at slot and moves larger parents down into it until item fits, updating m_position
// for each entry moved. item must not refer to a live slot, since those are overwritten.
void Heap::SiftUp(int slot, Entry const& item) {
  int s = slot;
  while (s > 0) {
    int p = Parent(s);
    if (!(m_entries[p].key > item.key)) break;
    m_entries[s] = m_entries[p];
    m_position[m_entries[s].id] = s;
    s = p;
  }
  m_entries[s] = item;
  m_position[item.id] = s;
}

void Heap::SiftDown(int slot, Entry const& item) {
  int s = slot;
  for (;;) {
    int64_t c64 = LeftChild(s);
    if (c64 >= m_count) break;
    int c = static_cast<int>(c64);
    if (c + 1 < m_count && m_entries[c + 1].key < m_entries[c].key) ++c;
    if (!(m_entries[c].key < item.key)) break;
    m_entries[s] = m_entries[c];
    m_position[m_entries[s].id] = s;
    s = c;
  }
  m_entries[s] = item;
  m_position[item.id] = s;
}

void Heap::Add(float key, int id, void* data) {
  ORV_ASSERT(id >= 0);
  // m_position is indexed by id, so the capacity must cover the highest id and not just the count:
  // id 9 with capacity 4 grows to 10. Ids are distinct and below the capacity, so a new entry then
  // has a free slot.
  if (id >= m_capacity) GrowTo(int64_t{id} + 1);
  Entry item{key, id, data};
  int s = m_position[id];
  if (s < 0) {
    SiftUp(m_count++, item);
  } else if (key < m_entries[s].key) {
    SiftUp(s, item);
  } else {
    SiftDown(s, item);
  }
  ORV_ASSERT_SLOW(IsValid());
}

// Unlike Add, which re-keys a present id in either direction, this changes it only when the new
// key is strictly smaller; otherwise key and data stay and the result is 0.
int Heap::AddOrUpdate(float key, int id, void* data) {
  ORV_ASSERT(id >= 0);
  if (id >= m_capacity) GrowTo(int64_t{id} + 1);
  int s = m_position[id];
  if (s < 0) {
    SiftUp(m_count++, Entry{key, id, data});
  } else if (m_entries[s].key > key) {
    SiftUp(s, Entry{key, id, data});
  } else {
    return 0;
  }
  ORV_ASSERT_SLOW(IsValid());
  return 1;
}

void* Heap::Remove() {
  ORV_ASSERT(m_count > 0);
  Entry top = m_entries[0];
  m_position[top.id] = -1;
  // The last entry fills the root. Its old slot is now just past the live range, so SiftDown can
  // use it by reference without overwriting it.
  if (--m_count > 0) SiftDown(0, m_entries[m_count]);
  ORV_ASSERT_SLOW(IsValid());
  return top.data;
}

// Returns null for an id that is not in the heap, which looks the same as an entry stored with
// null data.
void* Heap::Remove(int id) {
  if (id < 0 || id >= m_capacity) return nullptr;
  int s = m_position[id];
  if (s < 0) return nullptr;
  void* data = m_entries[s].data;
  m_position[id] = -1;
  if (--m_count != s) {
    // The last entry fills the hole; it may come from another subtree, so it can rise as well
    // as sink.
    Entry last = m_entries[m_count];
    // With keys 1 10 2 11 12 3, removing the 11 in slot 3 brings in the 3 from slot 5; its new
    // parent is 10, so it must rise.
    if (s > 0 && last.key < m_entries[Parent(s)].key) {
      SiftUp(s, last);
    } else {
      SiftDown(s, last);
    }
  }
  ORV_ASSERT_SLOW(IsValid());
  return data;
}

void Heap::SetKey(int id, float key) {
  ORV_ASSERT(Contains(id));
  int s = m_position[id];
  // Taken as a copy, because the sift writes over slot s.
  Entry item = m_entries[s];
  float old = item.key;
  item.key = key;
  if (key < old) {
    SiftUp(s, item);
  } else {
    SiftDown(s, item);
  }
  ORV_ASSERT_SLOW(IsValid());
}

// Gives an entry a new id in place; its key is unchanged, so nothing moves. The new id must be
// unused and already within the capacity, as the tables do not grow here.
void Heap::SetIndex(int from, int to) {
  ORV_ASSERT(Contains(from));
  ORV_ASSERT(to >= 0 && to < m_capacity && m_position[to] < 0);
  int s = m_position[from];
  m_position[to] = s;
  m_position[from] = -1;
  m_entries[s].id = to;
}

void Heap::Flush() {
  // Resets the whole table or just the ids in use, whichever is less work: with capacity 1000 and
  // 3 entries, only 3 positions are written. The capacity is kept.
  if (m_count > m_capacity / 2) {
    for (int i = 0; i < m_capacity; ++i) m_position[i] = -1;
  } else {
    for (int s = 0; s < m_count; ++s) m_position[m_entries[s].id] = -1;
  }
  m_count = 0;
}

void Heap::Realloc(int n) {
  if (n > m_capacity) GrowTo(n);
}

void Heap::Reserve(int n) {
  int64_t need = int64_t{m_count} + n;
  if (need > m_capacity) GrowTo(need);
}

void Heap::GrowTo(int64_t need) {
  // Both arrays must fit; the entries are the larger records.
  int cap = detail::GrowHeapCapacity(m_capacity, need, static_cast<int>(sizeof(Entry)));
  auto* entries = static_cast<Entry*>(malloc_chk(static_cast<int>(cap * sizeof(Entry))));
  int* position;
  // Both blocks are obtained before the heap changes, so a failed allocation leaves it as it was.
  try {
    position = static_cast<int*>(malloc_chk(static_cast<int>(cap * sizeof(int))));
  } catch (...) {
    free_chk(entries);
    throw;
  }
  if (m_count > 0) std::memcpy(entries, m_entries, m_count * sizeof(Entry));
  // Copied over the full old capacity and not just m_count, because the ids in use may lie
  // anywhere in it.
  if (m_capacity > 0) std::memcpy(position, m_position, m_capacity * sizeof(int));
  for (int i = m_capacity; i < cap; ++i) position[i] = -1;
  free_chk(m_entries);
  free_chk(m_position);
  m_entries = entries;
  m_position = position;
  m_capacity = cap;
}

void Heap::Print(cstring& out) const {
  out << "{ " << m_count << ":";
  for (int s = 0; s < m_count; ++s) {
    Entry const& e = m_entries[s];
    out << " " << e.key << "{" << e.id << "=" << m_position[e.id] << "} ";
  }
  out << " }\n";
}

// Each present id must point to a slot that names it back; with as many such ids as entries, the
// two arrays match one to one.
bool Heap::IsValid() const {
  if (m_count < 0 || m_count > m_capacity) return false;
  int present = 0;
  for (int id = 0; id < m_capacity; ++id) {
    int s = m_position[id];
    if (s < 0) continue;
    if (s >= m_count || m_entries[s].id != id) return false;
    ++present;
  }
  if (present != m_count) return false;
  for (int s = 1; s < m_count; ++s) {
    if (m_entries[Parent(s)].key > m_entries[s].key) return false;
  }
  return true;
}

void Heap::CHK() const { ORV_ASSERT_SLOW(IsValid()); }

// ---------------------------------------------------------------------------------------------
// PlainHeap

PlainHeap::PlainHeap(int n) : m_data(nullptr), m_count(0), m_capacity(0) {
  if (n > 0) {
    int cap = detail::GrowHeapCapacity(0, n, static_cast<int>(sizeof(Entry)));
    m_data = static_cast<Entry*>(malloc_chk(static_cast<int>(cap * sizeof(Entry))));
    m_capacity = cap;
  }
}

PlainHeap::~PlainHeap() { free_chk(m_data); }

void PlainHeap::SiftUp(int slot, Entry const& item) {
  int s = slot;
  while (s > 0) {
    int p = Parent(s);
    if (!(m_data[p].key > item.key)) break;
    m_data[s] = m_data[p];
    s = p;
  }
  m_data[s] = item;
}

void PlainHeap::SiftDown(int slot, Entry const& item) {
  int s = slot;
  for (;;) {
    int64_t c64 = LeftChild(s);
    if (c64 >= m_count) break;
    int c = static_cast<int>(c64);
    if (c + 1 < m_count && m_data[c + 1].key < m_data[c].key) ++c;
    if (!(m_data[c].key < item.key)) break;
    m_data[s] = m_data[c];
    s = c;
  }
  m_data[s] = item;
}

void PlainHeap::Add(float key, void* data) {
  if (m_count == m_capacity) {
    int cap =
        detail::GrowHeapCapacity(m_capacity, int64_t{m_count} + 1, static_cast<int>(sizeof(Entry)));
    m_data = static_cast<Entry*>(realloc_chk(m_data, static_cast<int>(cap * sizeof(Entry))));
    m_capacity = cap;
  }
  SiftUp(m_count++, Entry{key, data});
  ORV_ASSERT_SLOW(IsValid());
}

void* PlainHeap::Remove() {
  ORV_ASSERT(m_count > 0);
  void* data = m_data[0].data;
  if (--m_count > 0) SiftDown(0, m_data[m_count]);
  ORV_ASSERT_SLOW(IsValid());
  return data;
}

// Puts a new item in place of the smallest with one sift instead of a Remove and an Add. The old
// data pointer is not returned, so a caller that needs it must fetch it first.
void PlainHeap::Replace(float key, void* data) {
  ORV_ASSERT(m_count > 0);
  SiftDown(0, Entry{key, data});
  ORV_ASSERT_SLOW(IsValid());
}

bool PlainHeap::IsValid() const {
  for (int s = 1; s < m_count; ++s) {
    if (m_data[Parent(s)].key > m_data[s].key) return false;
  }
  return true;
}

void PlainHeap::CHK() const { ORV_ASSERT_SLOW(IsValid()); }

}  // namespace orv
