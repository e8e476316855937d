// Min-heaps keyed by float for the library's greedy algorithms.
//
// Heap is indexed by small integer ids: an entry can be found, re-keyed and removed by its id.
// PlainHeap holds plain (key, data) pairs. PtrHeap orders caller-owned records that carry their
// own key and their own heap position. All three keep the minimum at slot 0 of an array, with
// the children of slot s at slots 2s+1 and 2s+2, and break ties the same way: an entry moves
// only past strictly larger keys, and of two equal children the left one is taken. Equal keys
// therefore never swap, which fixes the order in which they come out.
//
//   orv::Heap heap(16);
//   heap.Add(3.0f, 5, payload5);          // key, id, data
//   heap.AddOrUpdate(1.0f, 5, other);     // 1: the key dropped, data replaced
//   while (!heap.IsEmpty()) Use(heap.Remove());
//
//   struct Item { float key; int heapIndex; int value; };
//   orv::PtrHeap<Item> queue(8);
//   queue.AddOrUpdate(&item, 2.5f);       // item.heapIndex tracks its slot
//   Item* first = queue.Remove();         // first->heapIndex == -1
//
// Allocation failures throw MemErrorX ("malloc failed" / "realloc failed"). Caller duties, checked
// by ORV_ASSERT: ids are 0 or more; Remove() needs a non-empty heap; SetKey needs an id in the
// heap; SetIndex needs a present source id and an absent target id below the capacity.
#ifndef ORV_CORE_HEAP_H
#define ORV_CORE_HEAP_H

#include <orv/config.h>
#include <orv/core/memory.h>

#include <climits>
#include <cstdint>
#include <new>

// Private helpers of exported classes stay out of the dynamic symbol table, so that calls among
// them are direct and can be inlined.
#ifndef ORV_HIDDEN
#define ORV_HIDDEN __attribute__((visibility("hidden")))
#endif

namespace orv {

class cstring;

// Indexed min-heap: ids 0 to capacity - 1, each in the heap at most once.
class ORV_API Heap {
 public:
  // Key and id first, so that an entry takes 16 bytes on a 64-bit platform.
  struct Entry {
    float key;
    int id;
    void* data;  // the caller's; never freed
  };

  // Capacity n (0 when n is negative), count 0, every id absent.
  explicit Heap(int n = 0);
  // Frees both arrays; the data pointers are the caller's.
  ~Heap();
  Heap(Heap const&) = delete;
  Heap& operator=(Heap const&) = delete;

  // id >= capacity first grows the capacity to cover it. An absent id is inserted; a present id
  // takes the new key and data and moves up when the key dropped, else down.
  void Add(float key, int id, void* data);
  // Inserts an absent id (1), or lowers the key of a present id and replaces its data when the
  // new key is strictly smaller (1); otherwise changes nothing, the data included (0).
  int AddOrUpdate(float key, int id, void* data);
  // Removes the entry with the smallest key and returns its data. The heap must not be empty.
  void* Remove();
  // Removes the entry of the id and returns its data; null (nothing changes) when the id is
  // negative, beyond the capacity or absent.
  void* Remove(int id);
  // Sets the key of a present id and restores the order.
  void SetKey(int id, float key);
  // Renames the present id `from` to the absent id `to` (to below the capacity).
  void SetIndex(int from, int to);
  // Empties the heap, keeping both arrays.
  void Flush();
  // Grows the capacity to the larger of n and twice the capacity when n exceeds it; never
  // shrinks. Old slots and positions are kept, new ids absent.
  void Realloc(int n);
  // Room for n more entries: Realloc to the larger of count + n and twice the capacity when
  // count + n exceeds the capacity.
  void Reserve(int n);
  // Appends "{ " count ":", then for every slot in array order " " key "{" id "=" position "} ",
  // then " }\n" (keys as "%g", integers in decimal).
  void Print(cstring& out) const;
  // Consistency check: with ORV_DEBUG_CHECKS, asserts the heap order and the position table.
  void CHK() const;

  int GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }
  int GetCapacity() const { return m_capacity; }
  // Slot of the id, -1 when absent (or outside 0 .. capacity - 1).
  int GetPosition(int id) const { return id >= 0 && id < m_capacity ? m_position[id] : -1; }
  bool Contains(int id) const { return GetPosition(id) >= 0; }
  // Entry at a slot, 0 <= slot < count (slot 0 holds the smallest key).
  Entry const& GetEntry(int slot) const {
    ORV_ASSERT(slot >= 0 && slot < m_count);
    return m_entries[slot];
  }
  // True when the heap order and the position table agree (whole-structure check).
  bool IsValid() const;

 private:
  ORV_HIDDEN void SiftUp(int slot, Entry const& item);
  ORV_HIDDEN void SiftDown(int slot, Entry const& item);
  // Capacity max(need, 2 x capacity); both arrays reallocated.
  ORV_HIDDEN void GrowTo(int64_t need);

  int m_count;
  int m_capacity;
  int* m_position;  // slot of each id, -1 when absent
  Entry* m_entries;
};

// Min-heap of plain (key, data) pairs.
class ORV_API PlainHeap {
 public:
  struct Entry {
    float key;
    void* data;
  };

  // Count 0, room for n entries (none for n <= 0).
  explicit PlainHeap(int n = 0);
  ~PlainHeap();
  PlainHeap(PlainHeap const&) = delete;
  PlainHeap& operator=(PlainHeap const&) = delete;

  // Inserts the pair; a full heap grows to the larger of count + 1 and twice the capacity.
  void Add(float key, void* data);
  // Removes the pair with the smallest key and returns its data. The heap must not be empty.
  void* Remove();
  // Replaces the smallest pair by (key, data) and restores the order: a removal of the minimum
  // and an insertion in one step. The heap must not be empty.
  void Replace(float key, void* data);
  // Consistency check: with ORV_DEBUG_CHECKS, asserts the heap order.
  void CHK() const;

  int GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }
  int GetCapacity() const { return m_capacity; }
  // Pair at a slot, 0 <= slot < count.
  Entry const& GetEntry(int slot) const {
    ORV_ASSERT(slot >= 0 && slot < m_count);
    return m_data[slot];
  }
  bool IsValid() const;

 private:
  ORV_HIDDEN void SiftUp(int slot, Entry const& item);
  ORV_HIDDEN void SiftDown(int slot, Entry const& item);

  Entry* m_data;
  int m_count;
  int m_capacity;
};

namespace detail {
// The capacity a heap array grows to for `need` slots: max(need, 2 x capacity), limited so that
// capacity x elemSize bytes fit in an int. Throws MemErrorX ("malloc failed") when need itself
// does not fit.
ORV_API int GrowHeapCapacity(int capacity, int64_t need, int elemSize);
}  // namespace detail

// Min-heap over caller-owned records of type T that hold their own float key and int heap index
// (the record's slot, -1 when it is not in the heap). The heap never allocates or frees records.
// The members default to `key` and `heapIndex`; other names are given as member pointers:
//   orv::PtrHeap<EarNode, &EarNode::cost, &EarNode::heapPos> heap(8);
template <class T, float T::*KeyField = &T::key, int T::*IndexField = &T::heapIndex>
class PtrHeap {
 public:
  // Empty, with room for n record pointers.
  explicit PtrHeap(int n = 0) : m_data(nullptr), m_count(0), m_capacity(0) {
    if (n > 0) Grow(n);
  }
  // Frees the pointer array; records keep their heap index.
  ~PtrHeap() { free_chk(m_data); }
  PtrHeap(PtrHeap const&) = delete;
  PtrHeap& operator=(PtrHeap const&) = delete;

  // Stores key in the record, then inserts it (index < 0) or restores its place (index >= 0).
  void AddOrUpdate(T* rec, float const& key) {
    rec->*KeyField = key;
    int slot = rec->*IndexField;
    if (slot < 0) {
      if (m_count == m_capacity) Grow(int64_t{m_count} + 1);
      slot = m_count++;
      m_data[slot] = rec;
      rec->*IndexField = slot;
      Upheap(slot);
    } else if (slot == 0) {
      Downheap(0);
    } else {
      Update(slot);
    }
  }
  // After the caller changed the key of the record at slot: moves it up when its key is smaller
  // than its parent's, else down.
  void Update(int slot) {
    ORV_ASSERT(slot >= 0 && slot < m_count);
    if (slot > 0 && m_data[slot]->*KeyField < m_data[(slot - 1) / 2]->*KeyField) {
      Upheap(slot);
    } else {
      Downheap(slot);
    }
  }
  // Moves the record at slot up past every strictly larger parent key.
  void Upheap(int slot) {
    T* rec = m_data[slot];
    float key = rec->*KeyField;
    int s = slot;
    while (s > 0) {
      int parent = (s - 1) / 2;
      if (!(m_data[parent]->*KeyField > key)) break;
      Place(s, parent);
      s = parent;
    }
    if (s != slot) {
      m_data[s] = rec;
      rec->*IndexField = s;
    }
  }
  // Moves the record at slot down past every strictly smaller child key (the left child when
  // both children are equal).
  void Downheap(int slot) {
    T* rec = m_data[slot];
    float key = rec->*KeyField;
    int s = slot;
    for (;;) {
      int64_t c64 = 2 * int64_t{s} + 1;
      if (c64 >= m_count) break;
      int c = static_cast<int>(c64);
      if (c + 1 < m_count && m_data[c + 1]->*KeyField < m_data[c]->*KeyField) ++c;
      if (!(m_data[c]->*KeyField < key)) break;
      Place(s, c);
      s = c;
    }
    if (s != slot) {
      m_data[s] = rec;
      rec->*IndexField = s;
    }
  }
  // One sifting step: slot i takes the record of slot j, whose index becomes i.
  void Place(int i, int j) {
    m_data[i] = m_data[j];
    m_data[i]->*IndexField = i;
  }
  // The record with the smallest key, taken out (its index -1); null when the heap is empty.
  T* Remove() {
    if (m_count == 0) return nullptr;
    T* top = m_data[0];
    top->*IndexField = -1;
    if (--m_count > 0) {
      m_data[0] = m_data[m_count];
      m_data[0]->*IndexField = 0;
      Downheap(0);
    }
    return top;
  }
  // Marks every held record as out of the heap (-1) and empties it, keeping the storage.
  void Flush() {
    for (int i = 0; i < m_count; ++i) m_data[i]->*IndexField = -1;
    m_count = 0;
  }

  int GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }
  int GetCapacity() const { return m_capacity; }
  // Record at a slot, 0 <= slot < count (slot 0 holds the smallest key).
  T* Get(int slot) const {
    ORV_ASSERT(slot >= 0 && slot < m_count);
    return m_data[slot];
  }
  // True when the heap order holds and every record's index names its slot.
  bool IsValid() const {
    for (int s = 0; s < m_count; ++s) {
      if (m_data[s]->*IndexField != s) return false;
      if (s > 0 && m_data[(s - 1) / 2]->*KeyField > m_data[s]->*KeyField) return false;
    }
    return true;
  }

 private:
  void Grow(int64_t need) {
    int cap = detail::GrowHeapCapacity(m_capacity, need, static_cast<int>(sizeof(T*)));
    m_data = static_cast<T**>(realloc_chk(m_data, static_cast<int>(cap * sizeof(T*))));
    m_capacity = cap;
  }

  T** m_data;
  int m_count;
  int m_capacity;
};

// Pool of PtrHeap records over MemMgrBase: New returns a value-initialised record whose heap
// index is -1, Delete destroys it and gives its storage back. Records must be destroyed through
// the pool they came from; the pool frees its chunks when it ends.
template <class T, int T::*IndexField = &T::heapIndex>
class PtrHeapPool : public MemMgrBase {
 public:
  explicit PtrHeapPool(int chunkSize = 32) : MemMgrBase(static_cast<int>(sizeof(T)), chunkSize) {
    static_assert(alignof(T) <= 8, "pool elements are 8-byte aligned");
  }
  // A fresh record with heap index -1. Throws MemErrorX when a chunk cannot be had.
  T* New() {
    void* p = MemMgrBase::New();
    T* rec;
    try {
      rec = new (p) T();
    } catch (...) {
      MemMgrBase::Delete(p);
      throw;
    }
    rec->*IndexField = -1;
    return rec;
  }
  void Delete(T* rec) {
    if (!rec) return;
    rec->~T();
    MemMgrBase::Delete(rec);
  }
};

}  // namespace orv

#endif  // ORV_CORE_HEAP_H
