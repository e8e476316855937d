/*
 * Checks three binary min-heaps that share their tie rules but find entries differently. Heap
 * keeps a table from integer id to slot, PlainHeap holds only keys and data, and PtrHeap writes
 * the slot into the caller's own record. Most tests build a small heap whose slots can be worked
 * out by hand, change it, then drain it and compare the order of removal. A long random run
 * compares Heap with a std::map after each step. Integers cast to pointers stand as the data, so
 * nothing is allocated or freed for them.
 */
#include <orv/core/heap.h>

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

// The pointer is only a carrier for the number and must not be dereferenced. Tag(0) is normally a
// null pointer, so a test that reads null as "absent" has to use other values.
void* Tag(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t Untag(void* p) { return reinterpret_cast<intptr_t>(p); }

// Ids in the order Remove() gives them, the data being the id.
std::vector<int> DrainIds(orv::Heap& heap) {
  // Draining empties the heap, so a test calls this last or goes on with an empty heap.
  std::vector<int> out;
  while (!heap.IsEmpty()) out.push_back(static_cast<int>(Untag(heap.Remove())));
  return out;
}

TEST(HeapTest, GrowsByDoublingAndRemovesInKeyOrder) {
  orv::Heap heap(4);
  EXPECT_EQ(heap.GetCapacity(), 4);
  // Capacity follows the ids as well as the count, since the position table is indexed by id. Id 5
  // needs 6 positions, so 4 doubles to 8 although this is the first entry; id 9 later needs 10, so
  // 8 becomes 16.
  heap.Add(3, 5, Tag(5));
  EXPECT_EQ(heap.GetCapacity(), 8);
  heap.Add(1, 2, Tag(2));
  EXPECT_EQ(heap.GetCapacity(), 8);
  heap.Add(2, 9, Tag(9));
  EXPECT_EQ(heap.GetCapacity(), 16);
  EXPECT_EQ(DrainIds(heap), (std::vector<int>{2, 9, 5}));
  // Removal must put -1 back for the ids that were used, and growth must have filled the new part
  // of the table with -1 for the others.
  for (int id = 0; id < heap.GetCapacity(); ++id) EXPECT_EQ(heap.GetPosition(id), -1) << id;
}

// The tie-breaks fix the order of equal keys: strict comparisons, left child first.
TEST(HeapTest, TieBreaksAreExact) {
  {
    orv::Heap heap(4);
    heap.Add(1, 0, Tag(0));
    heap.Add(1, 1, Tag(1));
    EXPECT_EQ(DrainIds(heap), (std::vector<int>{0, 1}));  // two equal keys: insertion order
  }
  {
    // Three equal keys: after the first removal the last entry (id 2) takes the root and does
    // not sink below its equal sibling.
    orv::Heap heap(4);
    for (int id = 0; id < 3; ++id) heap.Add(1, id, Tag(id));
    EXPECT_EQ(DrainIds(heap), (std::vector<int>{0, 2, 1}));
  }
  {
    // Equal children: the left one rises.
    orv::Heap heap(4);
    heap.Add(0, 0, Tag(0));
    heap.Add(2, 1, Tag(1));
    heap.Add(2, 2, Tag(2));
    // Id 3 is there to be the last entry. Removing id 0 puts it at the root with key 5, above ids
    // 1 and 2, which both have key 2; the left one, id 1, has to rise.
    heap.Add(5, 3, Tag(3));
    EXPECT_EQ(DrainIds(heap), (std::vector<int>{0, 1, 2, 3}));
  }
  {
    // An entry re-keyed to equal its parent stays below it.
    orv::Heap heap(4);
    heap.Add(1, 0, Tag(0));
    heap.Add(3, 1, Tag(1));
    heap.SetKey(1, 1);
    EXPECT_EQ(heap.GetPosition(1), 1);
  }
}

// AddOrUpdate returns 1 when it inserts or lowers a key and 0 when it leaves the heap as it was. A
// refused call must not touch the data either, which is why each call passes a different tag.
TEST(HeapTest, AddOrUpdateChangesOnlyOnSmallerKeys) {
  orv::Heap heap(8);
  EXPECT_EQ(heap.AddOrUpdate(5, 1, Tag(10)), 1);
  EXPECT_EQ(heap.AddOrUpdate(3, 2, Tag(20)), 1);
  EXPECT_EQ(heap.AddOrUpdate(5, 1, Tag(11)), 0);  // equal key: nothing, data kept
  EXPECT_EQ(heap.AddOrUpdate(9, 1, Tag(12)), 0);  // larger key: nothing
  EXPECT_EQ(heap.GetEntry(heap.GetPosition(1)).data, Tag(10));
  EXPECT_EQ(heap.AddOrUpdate(1, 1, Tag(13)), 1);  // smaller: moves to the root, data replaced
  EXPECT_EQ(heap.GetPosition(1), 0);
  EXPECT_EQ(heap.GetEntry(0).data, Tag(13));
  EXPECT_EQ(heap.GetEntry(0).key, 1.0f);
  // Id 40 needs 41 positions, more than doubling 8 would give, so the capacity has to follow the
  // id.
  EXPECT_EQ(heap.AddOrUpdate(2, 40, Tag(40)), 1);  // beyond the capacity: grows
  EXPECT_GE(heap.GetCapacity(), 41);
}

// Unlike AddOrUpdate, Add on an id already present takes the new key whether it is larger or
// smaller, and replaces the data.
TEST(HeapTest, AddOfPresentIdMovesBothWays) {
  orv::Heap heap(8);
  for (int id = 0; id < 6; ++id) heap.Add(static_cast<float>(id), id, Tag(id));
  // With ids 0 to 5 in slots 0 to 5, key 10 sinks from the root past 1 and then past 3, and ends
  // in slot 3.
  heap.Add(10, 0, Tag(100));  // root key rises: sinks, new data kept
  EXPECT_TRUE(heap.IsValid());
  EXPECT_NE(heap.GetPosition(0), 0);
  EXPECT_EQ(heap.GetEntry(heap.GetPosition(0)).data, Tag(100));
  heap.Add(-1, 5, Tag(5));  // a leaf drops below everything: rises to the root
  EXPECT_EQ(heap.GetPosition(5), 0);
  // The drain reads data, not ids, so id 0 shows up as 100, its replaced tag.
  EXPECT_EQ(DrainIds(heap), (std::vector<int>{5, 1, 2, 3, 4, 100}));
}

TEST(HeapTest, RemoveByIdLeavesUnknownIdsAlone) {
  orv::Heap heap(4);
  heap.Add(1, 0, Tag(0));
  heap.Add(2, 1, Tag(1));
  // Covers a negative id, ids inside the table but not in the heap (2 and 3), the first id past
  // the table (4) and one far past it. The range has to be checked before the table is read.
  for (int id : {-1, 2, 3, 4, 1000}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(heap.Remove(id), nullptr);
    EXPECT_EQ(heap.GetCount(), 2);
  }
  // The entry in the last slot: only the count drops.
  EXPECT_EQ(heap.Remove(1), Tag(1));
  EXPECT_EQ(heap.GetCount(), 1);
  EXPECT_EQ(heap.GetPosition(0), 0);
  EXPECT_EQ(heap.GetPosition(1), -1);
}

// Filling the hole left by a removal with the last entry can break the order upwards as well as
// downwards, so sinking alone is not enough.
TEST(HeapTest, RemoveByIdLetsTheMovedEntryRise) {
  // Slots: 0:1 1:10 2:2 3:11 4:12 5:3; removing the 11 (left subtree) moves the 3 (right
  // subtree) into slot 3, below the 10: it must rise.
  orv::Heap heap(8);
  float const keys[] = {1, 10, 2, 11, 12, 3};
  for (int id = 0; id < 6; ++id) heap.Add(keys[id], id, Tag(id));
  // The case depends on this exact layout, so the test stops here if an entry is in another slot.
  for (int id = 0; id < 6; ++id) ASSERT_EQ(heap.GetPosition(id), id);
  EXPECT_EQ(heap.Remove(3), Tag(3));
  // The 3 swaps with its parent 10: id 5 ends in slot 1 and id 1 in slot 3. It stops there because
  // the root key 1 is smaller.
  EXPECT_EQ(heap.GetPosition(5), 1);
  EXPECT_EQ(heap.GetPosition(1), 3);
  EXPECT_TRUE(heap.IsValid());
  EXPECT_EQ(DrainIds(heap), (std::vector<int>{0, 2, 5, 1, 4}));
}

TEST(HeapTest, SetKeyAndSetIndex) {
  orv::Heap heap(8);
  for (int id = 0; id < 5; ++id) heap.Add(static_cast<float>(id), id, Tag(id));
  heap.SetKey(4, -1);
  EXPECT_EQ(heap.GetPosition(4), 0);
  heap.SetKey(4, 100);
  EXPECT_TRUE(heap.IsValid());
  // SetIndex renames the entry: id 2 becomes 7 while key, data and slot order stay. The old id
  // must read as absent, and the entry itself must carry the new id, or later moves would update
  // the wrong position.
  heap.SetIndex(2, 7);
  EXPECT_EQ(heap.GetPosition(2), -1);
  EXPECT_GE(heap.GetPosition(7), 0);
  EXPECT_EQ(heap.GetEntry(heap.GetPosition(7)).id, 7);
  EXPECT_TRUE(heap.IsValid());
  EXPECT_EQ(DrainIds(heap), (std::vector<int>{0, 1, 2, 3, 4}));  // data kept across the rename
}

TEST(HeapTest, FlushResetsEveryPosition) {
  for (int n : {2, 7}) {  // few entries (positions one by one) and many (whole table)
    SCOPED_TRACE(n);
    orv::Heap heap(8);
    // Keys fall as ids rise, so each new entry climbs to the root and the ids no longer match
    // their slots. A flush that mixed up slot and id would leave stale positions.
    for (int id = 0; id < n; ++id) heap.Add(static_cast<float>(n - id), id, Tag(id));
    heap.Flush();
    EXPECT_EQ(heap.GetCount(), 0);
    EXPECT_EQ(heap.GetCapacity(), 8);
    for (int id = 0; id < 8; ++id) EXPECT_EQ(heap.GetPosition(id), -1);
    // Adding after the flush shows that id 3 is taken as new and not as an update of an old slot.
    heap.Add(1, 3, Tag(3));
    EXPECT_EQ(DrainIds(heap), (std::vector<int>{3}));
  }
}

TEST(HeapTest, ReallocAndReserveNeverShrink) {
  orv::Heap heap(10);
  // A request below the capacity does nothing. A larger one gives the greater of the request and
  // twice the capacity: 12 against 20 gives 20, then 50 against 40 gives 50.
  heap.Realloc(5);
  EXPECT_EQ(heap.GetCapacity(), 10);
  heap.Realloc(12);
  EXPECT_EQ(heap.GetCapacity(), 20);
  heap.Realloc(50);
  EXPECT_EQ(heap.GetCapacity(), 50);
  heap.Add(1, 3, Tag(3));
  // Reserve counts free room on top of the entries present: 1 + 49 is exactly 50, so nothing
  // grows.
  heap.Reserve(49);
  EXPECT_EQ(heap.GetCapacity(), 50);
  heap.Reserve(60);  // count 1 + 60 > 50: max(61, 100)
  EXPECT_EQ(heap.GetCapacity(), 100);
  // Growth has to carry over the old positions and mark the new ones as absent.
  EXPECT_EQ(heap.GetPosition(3), 0);
  EXPECT_EQ(heap.GetPosition(99), -1);
  orv::Heap empty(-3);
  EXPECT_EQ(empty.GetCapacity(), 0);
}

TEST(HeapTest, PrintGolden) {
  orv::Heap heap(4);
  orv::cstring s;
  heap.Print(s);
  EXPECT_EQ(s, "{ 0: }\n");
  heap.Add(1.5f, 2, nullptr);
  heap.Add(0.5f, 0, nullptr);
  s.Flush();
  heap.Print(s);
  // The entry count comes first, then key{id=slot} in slot order. Id 2 was added first but has
  // moved to slot 1 below the smaller key.
  EXPECT_EQ(s, "{ 2: 0.5{0=0}  1.5{2=1}  }\n");
}

TEST(HeapTest, FailedGrowthLeavesTheHeapIntact) {
  orv::memtest::MemoryHooksGuard guard;
  orv::Heap heap(2);
  heap.Add(2, 0, Tag(0));
  heap.Add(1, 1, Tag(1));
  // Growing for id 5 takes at least two allocations. Failing the second checks the harder case:
  // the first block is already there, yet the heap must keep its old capacity and tables.
  for (int nth = 1; nth <= 2; ++nth) {
    SCOPED_TRACE(nth);
    orv::memtest::FailNthAllocation(nth);
    EXPECT_THROW(heap.Add(0, 5, Tag(5)), orv::MemErrorX);
    orv::memtest::ClearAllocationFailures();
    EXPECT_EQ(heap.GetCapacity(), 2);
    EXPECT_TRUE(heap.IsValid());
  }
  EXPECT_EQ(DrainIds(heap), (std::vector<int>{1, 0}));
}

// Random operations against a reference table of the ids present and their keys.
TEST(HeapTest, RandomOperationsKeepTheInvariants) {
  // The fixed seed makes a failing step repeatable.
  std::mt19937 rng(12345);
  orv::Heap heap(4);
  std::map<int, float> ref;
  // Only 50 key values for up to 64 ids, so ties are common.
  auto key = [&] { return static_cast<float>(rng() % 50); };  // many equal keys
  for (int step = 0; step < 20000; ++step) {
    int id = static_cast<int>(rng() % 64);
    switch (rng() % 6) {
      case 0: {
        float k = key();
        // The data is id + 1 so that id 0 does not look like the null that Remove gives for an
        // absent id.
        heap.Add(k, id, Tag(id + 1));
        ref[id] = k;
        break;
      }
      case 1: {
        float k = key();
        auto it = ref.find(id);
        // The reference rule for AddOrUpdate: it acts on a new id or a strictly smaller key, so an
        // equal key expects 0.
        int expect = (it == ref.end() || it->second > k) ? 1 : 0;
        ASSERT_EQ(heap.AddOrUpdate(k, id, Tag(id + 1)), expect);
        if (expect) ref[id] = k;
        break;
      }
      case 2: {
        void* d = heap.Remove(id);
        ASSERT_EQ(d != nullptr, ref.count(id) == 1);
        if (d) {
          ASSERT_EQ(Untag(d), id + 1);
        }
        ref.erase(id);
        break;
      }
      case 3:
        if (ref.count(id)) {
          float k = key();
          heap.SetKey(id, k);
          ref[id] = k;
        }
        break;
      case 4:
        if (!ref.empty()) {
          float top = heap.GetEntry(0).key;
          float least = std::min_element(ref.begin(), ref.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                        })->second;
          ASSERT_EQ(top, least);
          int got = static_cast<int>(Untag(heap.Remove())) - 1;
          // With ties, which id leaves is up to the heap, so only its key is compared with the
          // least key.
          ASSERT_EQ(ref[got], top);
          ref.erase(got);
        }
        break;
      default:
        // A flush comes about once in 300 steps, which lets the heap fill up in between.
        if (rng() % 50 == 0) {
          heap.Flush();
          ref.clear();
        }
        break;
    }
    ASSERT_EQ(heap.GetCount(), static_cast<int>(ref.size()));
    ASSERT_TRUE(heap.IsValid()) << "step " << step;
  }
}

// ---------------------------------------------------------------------------------------------

std::vector<intptr_t> Drain(orv::PlainHeap& heap) {
  std::vector<intptr_t> out;
  while (!heap.IsEmpty()) out.push_back(Untag(heap.Remove()));
  return out;
}

TEST(PlainHeapTest, OrdersGrowsAndBreaksTies) {
  orv::PlainHeap heap(0);
  EXPECT_EQ(heap.GetCapacity(), 0);
  // PlainHeap has no ids, so it grows only when full, and from 0 it must reach 1 before doubling
  // can work.
  int const caps[] = {1, 2, 4, 4, 8};
  float const keys[] = {5, 1, 4, 1, 3};
  for (int i = 0; i < 5; ++i) {
    heap.Add(keys[i], Tag(i));
    EXPECT_EQ(heap.GetCapacity(), caps[i]) << i;
  }
  EXPECT_TRUE(heap.IsValid());
  EXPECT_EQ(Drain(heap), (std::vector<intptr_t>{1, 3, 4, 2, 0}));

  orv::PlainHeap ties(4);
  for (int i = 0; i < 3; ++i) ties.Add(7, Tag(i));
  EXPECT_EQ(Drain(ties), (std::vector<intptr_t>{0, 2, 1}));  // as Heap: strict comparisons
}

TEST(PlainHeapTest, ReplaceIsRemoveThenAdd) {
  orv::PlainHeap heap(4);
  heap.Add(1, Tag(1));
  heap.Add(2, Tag(2));
  heap.Add(3, Tag(3));
  // The root is overwritten and sinks: 2.5 goes below 2. Count stays at 3 and no room is needed.
  heap.Replace(2.5f, Tag(25));  // the 1 goes, 2.5 comes in
  EXPECT_EQ(heap.GetCount(), 3);
  EXPECT_EQ(Drain(heap), (std::vector<intptr_t>{2, 25, 3}));
}

// ---------------------------------------------------------------------------------------------

struct Rec {
  float key;
  int heapIndex;
  int value;
};

struct Ear {  // other member names, as a record type of another component may have
  float cost;
  int heapPos;
};

TEST(PtrHeapTest, RemoveEmptyAndReAdd) {
  orv::PtrHeap<Rec> heap(2);
  EXPECT_EQ(heap.Remove(), nullptr);
  // An index of -1 marks a record as outside the heap. The heap stores the addresses, so the
  // records must outlive their stay in it.
  Rec a{0, -1, 1}, b{0, -1, 2}, c{0, -1, 3};
  heap.AddOrUpdate(&a, 3);
  heap.AddOrUpdate(&b, 1);
  heap.AddOrUpdate(&c, 2);
  EXPECT_EQ(heap.GetCapacity(), 4);
  EXPECT_EQ(b.heapIndex, 0);
  EXPECT_TRUE(heap.IsValid());
  Rec* r = heap.Remove();
  EXPECT_EQ(r, &b);
  EXPECT_EQ(b.heapIndex, -1);
  heap.AddOrUpdate(&b, 10);  // a removed record goes in again
  EXPECT_GE(b.heapIndex, 0);
  EXPECT_EQ(heap.Remove(), &c);
  EXPECT_EQ(heap.Remove(), &a);
  EXPECT_EQ(heap.Remove(), &b);
  EXPECT_EQ(heap.Remove(), nullptr);
}

TEST(PtrHeapTest, UpdateMovesEitherWayAndFlushMarksRecordsOut) {
  orv::PtrHeap<Ear, &Ear::cost, &Ear::heapPos> heap;
  // The vector is sized once, since a reallocation would move records the heap points to.
  std::vector<Ear> ears(7, Ear{0, -1});
  for (int i = 0; i < 7; ++i) heap.AddOrUpdate(&ears[i], static_cast<float>(i));
  heap.AddOrUpdate(&ears[0], 9);  // the root sinks
  EXPECT_TRUE(heap.IsValid());
  heap.AddOrUpdate(&ears[6], -1);  // a leaf rises
  EXPECT_EQ(ears[6].heapPos, 0);
  // A key may be written directly if Update is then called with the record's current slot, which
  // the record itself holds.
  ears[3].cost = 0.5f;
  heap.Update(ears[3].heapPos);
  EXPECT_TRUE(heap.IsValid());
  EXPECT_EQ(heap.Remove(), &ears[6]);
  EXPECT_EQ(heap.Remove(), &ears[3]);
  // Five records are still inside; each has to get -1 so that it can be added again.
  heap.Flush();
  EXPECT_EQ(heap.GetCount(), 0);
  for (Ear const& e : ears) EXPECT_EQ(e.heapPos, -1);
}

TEST(PtrHeapTest, EqualKeysLeaveInTheOrderOfHeapAndPlainHeap) {
  std::vector<Rec> recs(5, Rec{0, -1, 0});
  orv::PtrHeap<Rec> heap;
  orv::PlainHeap plain(0);
  std::vector<int> fromPtr, fromPlain;
  for (int i = 0; i < 5; ++i) {
    recs[i].value = i;
    // Keys run 2, 1, 2, 1, 2. By the strict comparisons both heaps should give 1, 3, 0, 2, 4.
    heap.AddOrUpdate(&recs[i], i % 2 ? 1.0f : 2.0f);
    plain.Add(i % 2 ? 1.0f : 2.0f, Tag(i));
  }
  while (Rec* r = heap.Remove()) fromPtr.push_back(r->value);
  while (!plain.IsEmpty()) fromPlain.push_back(static_cast<int>(Untag(plain.Remove())));
  EXPECT_EQ(fromPtr, fromPlain);
}

TEST(PtrHeapTest, PoolHandsOutRecordsOutOfTheHeap) {
  orv::PtrHeapPool<Rec> pool(16);
  EXPECT_EQ(pool.GetElemSize(), 16);
  orv::PtrHeap<Rec> heap;
  std::vector<Rec*> recs;
  for (int i = 0; i < 40; ++i) {
    Rec* r = pool.New();
    // A new record must already be marked as out of the heap before AddOrUpdate sees it.
    ASSERT_EQ(r->heapIndex, -1);
    heap.AddOrUpdate(r, static_cast<float>(40 - i));
    recs.push_back(r);
  }
  float last = -1;
  while (Rec* r = heap.Remove()) {
    EXPECT_GE(r->key, last);
    last = r->key;
  }
  // Records go back to the pool only after the heap has let go of them.
  for (Rec* r : recs) pool.Delete(r);
  EXPECT_EQ(pool.GetNumAllocatedElems(), 0);
}

}  // namespace
