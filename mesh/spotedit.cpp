// Editing vertex spots in the ring link form.
#include <orv/mesh/spotedit.h>

#include <orv/mesh/navigation.h>

namespace orv {

namespace {

// The spot handle whose successor is s, walking from s's successor; ErrorX for a spot that does
// not close.
DuEFace Predecessor(DuEFace s) {
  DuEFace p = s.SpotSucc();
  detail::WalkGuard guard;
  while (p) {
    DuEFace const n = p.SpotSucc();
    if (n == s) return p;
    guard.Step(n);
    p = n;
  }
  detail::ThrowBadSpot();
}

}  // namespace

void RemoveFromSpot(DuEFace a) {
  DuEFace const h = a.CornerToSpot();
  DuEFace const succ = h.SpotSucc();
  if (succ == h) return;  // alone in its spot
  DuEFace const p = Predecessor(h);
  p.Face()->neigh[prev3(p.Tag())] = succ;
}

}  // namespace orv
