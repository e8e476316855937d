/*
 * Plays undo records by hand, without an undo stack: a test arms a record with saved data, runs
 * Redo and Undo on it and compares the target after each step. The resize and remap records reach
 * their array through their own target pointer, so they are run with a null mesh. The history
 * record trades ownership with a mesh and needs a real one.
 */
#include <orv/mesh/undo.h>

#include <orv/core/errorx.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/history.h>

#include "support/dutrans_support.h"
#include "support/layer_meshes.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

std::vector<int> Values(TAry<int> const& a) { return std::vector<int>(a.data, a.data + a.count); }

TAry<int> Ints(std::vector<int> const& v) {
  TAry<int> a;
  for (int x : v) a.Add(x);
  return a;
}

TEST(UndoRecords, ResizeTogglesBetweenShorterAndLonger) {
  TAry<int> a = Ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  ResizeAction<int> r;
  r.mask = PropPartIds;
  // The tail must be copied before the shrink, which drops it from the array. An armed record
  // holds the length to switch to and the elements past the shorter length, here 6 and {6, 7, 8,
  // 9}; after the Redo its count is 10, the way back.
  r.saved = a.From(6);
  r.count = 6;
  r.target = &a;
  r.Redo(nullptr);  // the shrink 10 -> 6
  EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(r.count, 10);
  EXPECT_EQ(r.saved.count, 4);
  r.Undo(nullptr);
  EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(r.count, 6);
  r.Toggle();
  EXPECT_EQ(a.count, 6);
  EXPECT_EQ(r.GetPropMask(), PropPartIds);

  double used = 0, allocated = 0, blocks = 0;
  r.AddMemUsage(used, allocated, blocks);
  EXPECT_EQ(used, 4 * sizeof(int));
  EXPECT_EQ(blocks, 1);

  ResizeAction<int> inert;  // never armed: does nothing
  inert.count = 0;
  inert.Undo(nullptr);
  EXPECT_EQ(a.count, 6);
}

// Redo writes the old a[from[i]] to a[to[i]]. In the swap, a[0] gets 11 and a[1] gets 10, so the
// sources must be read before they are overwritten.
TEST(UndoRecords, RemapUndoIsExactAlsoForCompaction) {
  struct Row {
    char const* name;
    std::vector<int> from, to, redone;
  } const rows[] = {
      {"swap", {1, 0}, {0, 1}, {11, 10, 12, 13, 14, 15}},
      {"compaction", {0, 2, 5}, {0, 1, 2}, {10, 12, 15, 13, 14, 15}},
      {"one index written twice", {3, 4}, {1, 1}, {10, 14, 12, 13, 14, 15}},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    TAry<int> a = Ints({10, 11, 12, 13, 14, 15});
    RemapAction<int> rec;
    rec.from = Ints(r.from);
    rec.to = Ints(r.to);
    rec.target = &a;
    rec.Redo(nullptr);
    EXPECT_EQ(Values(a), r.redone);
    // In the row that writes index 1 twice, 13 and then 14 land there; Undo must bring back 11,
    // not the 13 in between.
    rec.Undo(nullptr);
    EXPECT_EQ(Values(a), (std::vector<int>{10, 11, 12, 13, 14, 15}));
    rec.Redo(nullptr);
    EXPECT_EQ(Values(a), r.redone);
  }
  TAry<int> a = Ints({1, 2});
  RemapAction<int> bad;
  bad.from = Ints({0});
  bad.to = Ints({5});
  bad.target = &a;
  // Index 5 is outside the two elements, and the throw must come before the array is changed.
  EXPECT_THROW(bad.Redo(nullptr), ErrorX);
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2}));
}

TEST(UndoRecords, ClassInfoConstructsAndDestroysInPlace) {
  DuTransActionClassInfo info;
  ResizeAction<FVector>::StaticClassInfo(info);
  EXPECT_EQ(info.size, static_cast<int>(sizeof(ResizeAction<FVector>)));
  EXPECT_EQ(info.reserved[0], nullptr);
  EXPECT_EQ(info.create(nullptr), nullptr);
  alignas(16) unsigned char memory[sizeof(RemapAction<IVector>)];
  RemapAction<IVector>::StaticClassInfo(info);
  DuTransAction* a = info.create(memory);
  DuTransActionClassInfo again;
  a->GetClassInfo(again);
  EXPECT_EQ(again.create, info.create);
  EXPECT_EQ(static_cast<RemapAction<IVector>*>(a)->target, nullptr);
  EXPECT_EQ(a->GetPropMask(), 0u);
  // The object lives in a stack buffer, so destroy must end its lifetime without freeing the
  // memory.
  info.destroy(a);
  HistorySwapAction::StaticClassInfo(info);
  EXPECT_EQ(info.size, static_cast<int>(sizeof(HistorySwapAction)));
}

TEST(UndoRecords, HistorySwapMovesTheHistoryAndDeletesWhatItHolds) {
  auto m = test::MakeDuTrans(test::Grid(3, 3), false);
  ASSERT_GT(test::CoarsenWithHistory(*m, 2), 0);
  VirtHistory* const h = m->GetHistory();
  // Allocated by hand because deleting the record is part of the test; that must happen while the
  // mesh and its pools still exist.
  auto* r = new HistorySwapAction;
  EXPECT_EQ(r->GetPropMask(), PropHistory);
  r->Redo(m.get());
  EXPECT_EQ(m->GetHistory(), nullptr);
  EXPECT_EQ(r->history, h);
  EXPECT_TRUE(r->ownsHistory);
  r->Undo(m.get());
  EXPECT_EQ(m->GetHistory(), h);
  EXPECT_TRUE(m->history.owns);
  r->Redo(m.get());
  delete r;  // holds the history: deletes it, which gives its records back to the mesh's pools
  EXPECT_EQ(m->GetHistory(), nullptr);
}

}  // namespace
}  // namespace orv
