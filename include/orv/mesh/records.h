// The records of a triangle mesh: vertices (DuVert), faces (DuFace) and the corner handle
// DuEFace, with the corner arithmetic and the two edge flips every mesh algorithm is built on.
//
// A face holds its three vertices in counter-clockwise order (seen from its front) and, for each
// corner k, the link neigh[k] across the edge opposite that corner: the neighbouring face G and
// G's own corner j opposite the shared edge, packed into one DuEFace (null at a border).
//
//   orv::DuEFace e(face, 1);                  // face with the number 1 in its two low bits
//   orv::DuVert* v = e.CornerVert();          // corner reading: face->vert[1]
//   orv::DuEFace n = e.ForwardCorner();       // the next corner around v
//   orv::DuVert* w = e.SpotVert();            // spot reading: face->vert[2]
//   orv::DuEFace& link = e.Slot();            // slot reading: face->neigh[1]
//   e.Flip(orv::aryptr<orv::DuEFace>());      // replace the edge opposite corner 1
//
// One DuEFace value is read in three ways, always as (F, t) with t = the two low bits:
// - corner handle: the corner of F.vert[t];
// - spot handle: the corner of F.vert[next t], whose successor around that vertex is the value
//   stored in F.neigh[prev t] (walks around a vertex step from spot handle to spot handle);
// - slot handle: the link field F.neigh[t].
// The corner (F, c) and the spot handle (F, prev c) name the same corner.
//
// Records come from their mesh's element pools (see <orv/mesh/dutriang.h>); each is followed in
// memory by a number of extra bytes fixed per mesh, which the mesh never touches (a triangulator
// keeps its point there). Records are 8-byte aligned, so the two low bits of an address are free.
#ifndef ORV_MESH_RECORDS_H
#define ORV_MESH_RECORDS_H

#include <orv/config.h>
#include <orv/core/tary.h>

#include <cstdint>

namespace orv {

struct DuFace;
struct DuVert;

// ---- Corner arithmetic, without division.

// (c + 1) mod 3 for c in 0..2.
constexpr int next3(int c) { return 2 >> (c ^ 1); }
// (c + 2) mod 3 for c in 0..2.
constexpr int prev3(int c) { return (18 >> (c << 1)) & 3; }

// ---- Record flag bits, the same for faces and vertices where both have them.

// Hidden: the record belongs to the connectivity but not to the visible surface (the faces that
// close a hole, for example). List and index operations skip it when asked.
constexpr uint32_t kDuHidden = 1u;
// Removed by vertex removal.
constexpr uint32_t kDuRemoved = 2u;
// Vertex only: the edge flag, set on border vertices by the border scans.
constexpr uint32_t kDuEdgeFlag = 4u;
// Bits a mesh's own allocators never hand out (faces: 0 to 4, vertices: 0 to 2), and the
// process-wide bits 24 to 31. A deep copy keeps exactly these bits.
constexpr uint32_t kDuFaceFixedBits = 0xFF00001Fu;
constexpr uint32_t kDuVertFixedBits = 0xFF000007u;

// The corner handle: a face address with a number 0 to 2 in its two low bits, or null. A plain
// value of pointer size, passed by value; it owns nothing. What the number means depends on the
// reading (corner, spot or slot, see the top of this header); the accessors are named by reading.
class DuEFace {
 public:
  // Null: no face.
  constexpr DuEFace() noexcept : m_bits(0) {}
  // (f, tag); f must be a record address (8-byte aligned) or null with tag 0, tag 0 to 2.
  DuEFace(DuFace* f, int tag) noexcept
      : m_bits(reinterpret_cast<uintptr_t>(f) | static_cast<uintptr_t>(tag)) {
    ORV_ASSERT(static_cast<unsigned>(tag) < 3u);
    ORV_ASSERT((reinterpret_cast<uintptr_t>(f) & 3u) == 0);
  }
  // The value with the given bits (a face address or-ed with a tag).
  static DuEFace FromBits(uintptr_t bits) noexcept {
    DuEFace e;
    e.m_bits = bits;
    return e;
  }

  // The whole value.
  uintptr_t Bits() const noexcept { return m_bits; }
  // The face; null for a null handle.
  DuFace* Face() const noexcept { return reinterpret_cast<DuFace*>(m_bits & ~uintptr_t{3}); }
  // The number 0 to 2 in the two low bits.
  int Tag() const noexcept { return static_cast<int>(m_bits & 3u); }
  bool IsNull() const noexcept { return m_bits == 0; }
  explicit operator bool() const noexcept { return m_bits != 0; }
  bool operator==(DuEFace o) const noexcept { return m_bits == o.m_bits; }
  bool operator!=(DuEFace o) const noexcept { return m_bits != o.m_bits; }

  // Same face, tag t.
  DuEFace WithTag(int t) const noexcept { return DuEFace(Face(), t); }
  // Same face, tag next3(Tag()), or prev3(Tag()).
  DuEFace Next() const noexcept { return WithTag(next3(Tag())); }
  DuEFace Prev() const noexcept { return WithTag(prev3(Tag())); }

  // ---- Corner reading: (F, c) is the corner of F.vert[c].

  // F.vert[c].
  inline DuVert* CornerVert() const noexcept;
  // The next corner around the vertex (the sense of the faces' own vertex order): (G, next j)
  // with (G, j) = F.neigh[next c]; null when that link is null.
  inline DuEFace ForwardCorner() const noexcept;
  // The previous corner: (G, prev j) with (G, j) = F.neigh[prev c]; null when that link is null.
  inline DuEFace BackwardCorner() const noexcept;
  // The spot handle of this corner: (F, prev c).
  DuEFace CornerToSpot() const noexcept { return Prev(); }
  // The corner's ring link field F.neigh[next c]: the link across F's edge that runs into the
  // vertex (from F.vert[prev c]).
  inline DuEFace& RingSlot() const noexcept;

  // ---- Spot reading: (F, k) is the corner of F.vert[next k].

  // F.vert[next k].
  inline DuVert* SpotVert() const noexcept;
  // The successor around the vertex: the value stored in F.neigh[prev k].
  inline DuEFace SpotSucc() const noexcept;
  // The corner handle of this corner: (F, next k).
  DuEFace SpotToCorner() const noexcept { return Next(); }

  // ---- Slot reading: (F, s) is the link field F.neigh[s].

  // F.neigh[s], to read or write.
  inline DuEFace& Slot() const noexcept;
  // True when the link in the slot names this slot back (G.neigh[j] == (F, s)).
  inline bool IsMutual() const noexcept;

  // ---- Edge flips (corner reading). Both need a non-null link at this corner and keep this
  // handle naming the same vertex's corner. With a corner table (count not 0, indexed by vertex
  // index, negative indices not allowed there) the entries of the two vertices that lose a face
  // are rewritten to corners they keep.

  // With (G, j) = F.neigh[c], P = F.vert[c], Q = F.vert[next c], S = F.vert[prev c] and X the
  // vertex of G opposite the edge: replaces the edge Q-S by P-X. Afterwards F = (P, Q, X) and
  // G = (X, S, P) at corners (c, next c, prev c) and (j, next j, prev j); P and X gain a face,
  // Q and S lose one. Flop at (F, next c) undoes it.
  inline void Flip(aryptr<DuEFace> cornerTable) const noexcept;
  // The mirror: afterwards F = (P, X, S) and G = (X, P, Q). Flip at (F, prev c) undoes it.
  inline void Flop(aryptr<DuEFace> cornerTable) const noexcept;

 private:
  uintptr_t m_bits;
};

// A vertex record. The extra bytes of its mesh follow it at sizeof(DuVert).
struct DuVert {
  // Position of the vertex in the per-vertex arrays; negative for an auxiliary vertex (a Steiner
  // point of a triangulator) without per-vertex data.
  int index;
  uint32_t flags;
  // Next record of the vertex list; null at its end.
  DuVert* next;

  // The extra bytes.
  void* Extra() noexcept { return this + 1; }
  void const* Extra() const noexcept { return this + 1; }
  template <class T>
  T* ExtraAs() noexcept {
    return static_cast<T*>(Extra());
  }
  template <class T>
  T const* ExtraAs() const noexcept {
    return static_cast<T const*>(Extra());
  }
};

// A face record. The extra bytes of its mesh follow it at sizeof(DuFace).
struct DuFace {
  // Position in the per-face arrays; faces made by point insertion start with -1.
  int index;
  uint32_t flags;
  // neigh[k]: the link across the edge opposite corner k, which this face runs from
  // vert[next k] to vert[prev k]; null where the face has no neighbour there.
  DuEFace neigh[3];
  // The vertices of corners 0, 1, 2; their order gives the face its orientation.
  DuVert* vert[3];
  // Next record of the face list; null at its end.
  DuFace* next;

  // neigh[0..2] := a, b, c.
  void setneighs(DuEFace a, DuEFace b, DuEFace c) noexcept {
    neigh[0] = a;
    neigh[1] = b;
    neigh[2] = c;
  }
  // vert[0..2] := a, b, c.
  void setverts(DuVert* a, DuVert* b, DuVert* c) noexcept {
    vert[0] = a;
    vert[1] = b;
    vert[2] = c;
  }
  // Re-derives the corner tags of the links from the vertices: for each link naming a face G
  // (the tag is ignored) and, unless all is true, only when G's record address is above this
  // one's (so that one pass over all faces treats every linked pair once): with w = vert[next k]
  // and i = G's corner holding w (2, else 1, else 0), j = next(i): neigh[k] := (G, j) and
  // G.neigh[j] := (this, k).
  ORV_API void FixEneighs(bool all);

  void* Extra() noexcept { return this + 1; }
  void const* Extra() const noexcept { return this + 1; }
  template <class T>
  T* ExtraAs() noexcept {
    return static_cast<T*>(Extra());
  }
  template <class T>
  T const* ExtraAs() const noexcept {
    return static_cast<T const*>(Extra());
  }
};

static_assert(sizeof(DuEFace) == sizeof(void*), "a corner handle is one pointer wide");
static_assert(sizeof(DuVert) % 8 == 0 && sizeof(DuFace) % 8 == 0,
              "records keep their extra bytes 8-byte aligned");

// The flip test of point insertion: function(e, context, self) != 0 asks for the edge opposite
// the corner e to be flipped.
struct FlipTestCB {
  using Fn = int (*)(DuEFace e, void* context, FlipTestCB* self);
  Fn function = nullptr;
  void* context = nullptr;
};

// ---- Inline definitions.

inline DuVert* DuEFace::CornerVert() const noexcept { return Face()->vert[Tag()]; }

inline DuEFace DuEFace::ForwardCorner() const noexcept {
  DuEFace const l = Face()->neigh[next3(Tag())];
  return l ? l.Next() : DuEFace();
}

inline DuEFace DuEFace::BackwardCorner() const noexcept {
  DuEFace const l = Face()->neigh[prev3(Tag())];
  return l ? l.Prev() : DuEFace();
}

inline DuEFace& DuEFace::RingSlot() const noexcept { return Face()->neigh[next3(Tag())]; }

inline DuVert* DuEFace::SpotVert() const noexcept { return Face()->vert[next3(Tag())]; }

namespace detail {
// prev3 as a table: walks read a successor at every step, and one load is cheaper there than
// the shifts.
inline constexpr unsigned char kPrev3[4] = {2, 0, 1, 0};
}  // namespace detail

inline DuEFace DuEFace::SpotSucc() const noexcept { return Face()->neigh[detail::kPrev3[Tag()]]; }

inline DuEFace& DuEFace::Slot() const noexcept { return Face()->neigh[Tag()]; }

inline bool DuEFace::IsMutual() const noexcept {
  DuEFace const l = Face()->neigh[Tag()];
  return l && l.Face()->neigh[l.Tag()] == *this;
}

namespace detail {
// Points the far side of a moved link at its new owner slot.
inline void RelinkFarSide(DuEFace link, DuEFace owner) noexcept {
  if (link) link.Face()->neigh[link.Tag()] = owner;
}
inline void SetCornerEntry(aryptr<DuEFace> table, DuVert const* v, DuEFace e) noexcept {
  ORV_ASSERT(static_cast<unsigned>(v->index) < static_cast<unsigned>(table.count));
  table.data[v->index] = e;
}
}  // namespace detail

namespace detail {
// The field moves of a flip (flop false) or a flop (flop true) of the edge opposite corner k of F,
// G = F's neighbour there with its corner j: F and G take each other's apex, the link fields
// next to the diagonal move to the other face (with relink, their far sides are pointed at their
// new slots), then the diagonal is linked.
inline void TurnEdge(DuFace* F, int k, DuFace* G, int j, bool flop, bool relink) noexcept {
  int const kd = flop ? prev3(k) : next3(k);  // F's slot of the new diagonal
  int const kv = flop ? next3(k) : prev3(k);  // F's corner that takes G's apex
  int const jd = flop ? prev3(j) : next3(j);
  int const jv = flop ? next3(j) : prev3(j);
  DuEFace const fromG = G->neigh[jd];
  DuEFace const fromF = F->neigh[kd];
  F->vert[kv] = G->vert[j];
  G->vert[jv] = F->vert[k];
  F->neigh[k] = fromG;
  G->neigh[j] = fromF;
  if (relink) {
    RelinkFarSide(fromG, DuEFace(F, k));
    RelinkFarSide(fromF, DuEFace(G, j));
  }
  F->neigh[kd] = DuEFace(G, jd);
  G->neigh[jd] = DuEFace(F, kd);
}

// Flip or Flop at e with a corner table.
inline void TurnAt(DuEFace e, aryptr<DuEFace> table, bool flop) noexcept {
  DuFace* const F = e.Face();
  int const c = e.Tag();
  DuEFace const g = F->neigh[c];
  ORV_ASSERT(g);
  DuFace* const G = g.Face();
  int const j = g.Tag();
  DuVert* const Q = F->vert[next3(c)];
  DuVert* const S = F->vert[prev3(c)];
  TurnEdge(F, c, G, j, flop, true);
  if (table.count != 0) {
    // The corners that the two vertices losing a face keep.
    SetCornerEntry(table, Q, flop ? DuEFace(G, prev3(j)) : DuEFace(F, next3(c)));
    SetCornerEntry(table, S, flop ? DuEFace(F, prev3(c)) : DuEFace(G, next3(j)));
  }
}
}  // namespace detail

inline void DuEFace::Flip(aryptr<DuEFace> table) const noexcept {
  detail::TurnAt(*this, table, false);
}

inline void DuEFace::Flop(aryptr<DuEFace> table) const noexcept {
  detail::TurnAt(*this, table, true);
}

}  // namespace orv

#endif  // ORV_MESH_RECORDS_H
