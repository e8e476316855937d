// Walking around a vertex: the spot iterator and the collectors of a vertex's corners and
// neighbour vertices.
//
// The spot of a vertex is the sequence of its corners joined face to face across the edges at
// the vertex. It is closed (an interior vertex) or open (it runs between two border edges, whose
// links are null in the manifold and non-manifold forms). Walks step between spot handles: the
// successor of the spot handle (F, k) is the value stored in F.neigh[prev k].
//
//   orv::spot_iterator it;
//   it.Reset(corner, 1);                      // with the border option: from the first corner
//   do {
//     Visit(it.current.SpotToCorner());       // the corner (H, next k) of spot handle (H, k)
//   } while (it.Advance());
//
//   orv::TAry<orv::DuEFace> corners;
//   orv::SpotFaces(corner, corners, 1);       // the same corners in an array
//
// Every walk is bounded: a corrupt spot (links that lead into a loop that never comes back to
// its start) ends the walk with ErrorX "Invalid Triangulation: Bad spot" instead of looping.
#ifndef ORV_MESH_NAVIGATION_H
#define ORV_MESH_NAVIGATION_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/mesh/records.h>

namespace orv {

namespace detail {

// Throws ErrorX "Invalid Triangulation: Bad spot".
[[noreturn]] ORV_API void ThrowBadSpot();

// Detects a walk that has entered a loop which does not contain its end (Brent's cycle test):
// the values met are compared with one saved value, which moves forward at every power of two
// steps. A few instructions per step, no memory.
class WalkGuard {
 public:
  // True when cur repeats a value met before (the walk cycles).
  bool Repeats(DuEFace cur) noexcept {
    if (cur == m_saved) return true;
    if (--m_left == 0) {
      m_saved = cur;
      m_power <<= 1;
      m_left = m_power;
    }
    return false;
  }
  // As Repeats, throwing ErrorX "Invalid Triangulation: Bad spot" for a repeat.
  void Step(DuEFace cur) {
    if (Repeats(cur)) ThrowBadSpot();
  }

 private:
  DuEFace m_saved;
  unsigned m_power = 1;
  unsigned m_left = 1;  // steps until m_saved moves on
};

}  // namespace detail

// A walk over one spot in spot handles: current advances to its successor; the walk ends when
// current comes back to stop (a closed spot) or becomes null (the end of an open spot; stop is
// null then).
struct spot_iterator {
  DuEFace stop;
  DuEFace current;

  // Sets the iterator to the spot of the corner e. Without border (border == 0): stop = current
  // = e's spot handle (F, prev c). With border: walks backwards from e to the first corner of an
  // open spot (current, stop null) or, for a closed spot, to the corner that follows e (current
  // and stop). Throws ErrorX "Invalid Triangulation: Bad spot" for a corrupt spot.
  inline void Reset(DuEFace e, int border);
  // Reset(e, 1).
  void walk_right(DuEFace e) { Reset(e, 1); }
  // Moves to the successor; false when the walk has ended (back at stop, or null). Throws ErrorX
  // "Invalid Triangulation: Bad spot" when the walk cycles without reaching its end.
  bool Advance() {
    current = current.SpotSucc();
    if (!current || current == stop) return false;
    m_guard.Step(current);
    return true;
  }

 private:
  detail::WalkGuard m_guard;
};

// The corners (H, next k) of e's spot, one per spot handle (H, k) of the walk that Reset(e,
// border) starts. out is emptied first (borrowed storage dropped) and grows by doubling.
ORV_API void SpotFaces(DuEFace e, TAry<DuEFace>& out, int border);
// The same, faces with (flags AND mask) != 0 skipped.
ORV_API void SpotFacesFL(DuEFace e, TAry<DuEFace>& out, int mask, int border);
// The same, faces with a negative face index skipped.
ORV_API void SpotFacesFI(DuEFace e, TAry<DuEFace>& out, int border);
// The same, faces with a vertex of negative index skipped.
ORV_API void SpotFacesVI(DuEFace e, TAry<DuEFace>& out, int border);

// The neighbour vertices of e's vertex in walk order: H.vert[prev k] of the first spot handle,
// then H.vert[k] of every spot handle (H, k). An open spot of m faces gives m + 1 neighbours; a
// closed spot of m faces gives m + 1 entries whose last repeats the first (the closed polygon
// around the vertex).
ORV_API void SpotVerts(DuEFace e, PtrTAry<DuVert>& out, int border);
// The same, vertices with (flags AND mask) != 0 skipped.
ORV_API void SpotVertsFL(DuEFace e, PtrTAry<DuVert>& out, int mask, int border);
// The same, vertices with a negative index skipped.
ORV_API void SpotVertsI(DuEFace e, PtrTAry<DuVert>& out, int border);

// ---- Inline definitions.

inline void spot_iterator::Reset(DuEFace e, int border) {
  m_guard = detail::WalkGuard();
  if (!border) {
    stop = current = e.Prev();
    return;
  }
  DuFace* const F = e.Face();
  int const c = e.Tag();
  DuEFace const back = DuEFace(F, next3(c));
  DuEFace b = back;
  DuEFace x = F->neigh[prev3(c)];
  detail::WalkGuard guard;
  while (x && x != back) {
    guard.Step(x);
    b = x;
    x = b.Face()->neigh[next3(b.Tag())];
  }
  current = b.Next();
  stop = x ? current : DuEFace();
}

}  // namespace orv

#endif  // ORV_MESH_NAVIGATION_H
