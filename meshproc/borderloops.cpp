// Border loops, followed corner to corner around each border vertex.
#include <orv/mesh/navigation.h>
#include <orv/meshproc/borderloops.h>

#include <memory>

namespace orv {

int FindEdges(DuTriang* t, PtrTAry<TAry<DuEFace>>& loops) {
  TempFaceFlag mark(t, 1);
  uint32_t const bit = static_cast<uint32_t>(mark.mask);
  int total = 0;
  // Every step either appends a border corner or turns across a link; a sound mesh needs fewer
  // than three per face for one loop.
  int64_t const bound = 3 * int64_t(t->nFaces) + 3;
  try {
    for (DuFace* F = t->faceList; F; F = F->next) {
      if (F->flags & bit) continue;
      F->flags |= bit;
      int k = 0;
      while (k < 3 && DuEFace(F, k).IsMutual()) ++k;
      if (k == 3) continue;
      std::unique_ptr<TAry<DuEFace>> loop(new TAry<DuEFace>());
      DuEFace const c0(F, k);
      DuEFace c = c0;
      int64_t steps = 0;
      do {
        loop->Add(c);
        c = c.Next();
        while (c.IsMutual()) {
          if (++steps > bound) detail::ThrowBadSpot();
          c = c.Slot().Next();
        }
        if (++steps > bound) detail::ThrowBadSpot();
      } while (c != c0);
      total += loop->count;
      for (DuEFace e : *loop) e.Face()->flags |= bit;
      loops.Add(loop.get());
      loop.release();
    }
  } catch (...) {
    mark.ClearAll();
    throw;
  }
  mark.ClearAll();
  return total;
}

}  // namespace orv
