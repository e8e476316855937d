// A small vertex remover for tests of the history: lowers a vertex's valence by flopping its
// spokes (the first one that may be flopped without folding the mesh), records the flips that
// rebuild the spot into a DuHistory, and disconnects the vertex with two of its faces, which
// stay listed and flagged removed until TakeOutRemoved takes them out of the lists.
//
//   orv::DuHistory* h = new orv::DuHistory(&mesh, true, true);
//   orv::test::RemoveVertex(corner, h);      // false: the vertex was left alone
//   orv::test::TakeOutRemoved(mesh);
//   h->Reverse();                                  // the log becomes a history at position 0
#ifndef ORV_TESTS_SUPPORT_MESH_REMOVAL_H
#define ORV_TESTS_SUPPORT_MESH_REMOVAL_H

#include <orv/core/bits.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/flips.h>
#include <orv/mesh/history.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace orv::test {

// The vertices joined by an edge to the vertex of corner e (its whole fan, open or closed).
inline std::set<DuVert*> Neighbours(DuEFace e) {
  std::set<DuVert*> out;
  auto add = [&out](DuEFace h) {
    out.insert(h.Face()->vert[next3(h.Tag())]);
    out.insert(h.Face()->vert[prev3(h.Tag())]);
  };
  DuEFace h = e;
  do {
    add(h);
    h = h.ForwardCorner();
  } while (h && h != e);
  if (!h)
    for (DuEFace b = e.BackwardCorner(); b; b = b.BackwardCorner()) add(b);
  return out;
}

// Bits [from, to) of a bit list as "0100...", bit i being bit (i mod 8) of byte i / 8.
inline std::string BitListString(BitList const& b, int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) s += ((b.data[i >> 3] >> (i & 7)) & 1) ? '1' : '0';
  return s;
}

// A corner of the listed vertex of index i (null when no listed face has one).
inline DuEFace CornerOfIndex(DuTriang& t, int i) {
  for (DuFace* f = t.faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c)
      if (f->vert[c]->index == i) return DuEFace(f, c);
  return DuEFace();
}

// Appends the run of m flips (m ones, then a 0) at bit position pos, growing the list.
inline void PutRun(BitList& bits, int m) {
  bits.AbsReserve(int64_t{bits.pos} + m + 1);
  for (int i = 0; i < m; ++i, ++bits.pos) bit_put_n(bits.data, bits.pos, 1u, 1);
  bit_put_n(bits.data, bits.pos++, 0u, 1);
  if (bits.size < bits.pos) bits.size = bits.pos;
}

// The runs that rebuild V's spot from valence 3 at the removal corner r: for each corner of V in
// forward order from r, the flips that re-create the face which followed it before the flops.
// spot holds (X, next x) for V's corners (X, x) before the flops, in forward order. Afterwards
// the mesh shows V's spot as it was before the flops; bits holds one leading 0 and the runs.
inline void MakeFlips(DuEFace r, std::vector<DuEFace> const& spot, BitList& bits) {
  int k = 0;
  for (size_t i = 0; i < spot.size(); ++i)
    if (spot[i] == r.Next()) k = static_cast<int>(i) + 1;
  int const n = static_cast<int>(spot.size());
  if (k >= n) k = 0;
  bits.pos = bits.size = 0;
  PutRun(bits, 0);
  DuEFace h = r;
  do {
    DuFace const* T = spot[static_cast<size_t>(k)].Face();
    int m = 0;
    while (h.Face()->neigh[next3(h.Tag())].Face() != T) {
      h.Flip(aryptr<DuEFace>());
      if (++m > n) std::abort();  // the spot cannot be rebuilt: the helper is wrong
    }
    PutRun(bits, m);
    h = h.ForwardCorner();
    k = k + 1 == n ? 0 : k + 1;
  } while (h != r);
}

// Removes the vertex of corner e when its spot is closed and it can be brought down to three
// faces; records the removal in history (when not null). Returns false, with the mesh as it
// was, when the vertex is left alone.
inline bool RemoveVertex(DuEFace e, DuHistory* history) {
  DuVert* const V = e.CornerVert();
  std::vector<DuEFace> spot;  // (X, next x) per corner (X, x), forward from e
  for (DuEFace h = e;;) {
    spot.push_back(h.Next());
    DuEFace const n = h.ForwardCorner();
    if (!n) return false;  // open spot: a border vertex
    if (n == e) break;
    h = n;
  }
  int valence = static_cast<int>(spot.size());
  if (valence < 3) return false;
  std::vector<DuEFace> flopLog;
  auto undo = [&] {
    for (size_t i = flopLog.size(); i-- > 0;) flopLog[i].Flip(aryptr<DuEFace>());
  };
  DuEFace cur = e;
  while (valence > 3) {
    // The first spoke, forward from cur, whose flop neither folds the mesh nor repeats an edge.
    DuEFace h = cur;
    bool flopped = false;
    do {
      DuEFace const spoke = h.Prev();  // the corner opposite the spoke in h's face
      DuEFace const across = spoke.Slot();
      if (across && CanFlopNonUMF(spoke)) {
        DuVert* const a = h.Face()->vert[prev3(h.Tag())];
        DuVert* const b = across.Face()->vert[across.Tag()];
        std::set<DuVert*> const na = Neighbours(DuEFace(h.Face(), prev3(h.Tag())));
        if (a != b && !na.count(b)) {
          DuEFace const next = across.Prev();  // V's corner in the face across, after the flop
          spoke.Flop(aryptr<DuEFace>());
          flopLog.push_back(h.Next());
          --valence;
          cur = next;
          flopped = true;
          break;
        }
      }
      h = h.ForwardCorner();
    } while (h != cur);
    if (!flopped) {
      undo();
      return false;
    }
  }
  // Valence 3: R is the face before cur, L the one before R; refuse faces linked to each other
  // across their outer edges.
  DuEFace const h1 = cur;
  DuEFace const h2 = h1.BackwardCorner();
  DuEFace const h3 = h2.BackwardCorner();
  DuFace* const S = h1.Face();
  DuFace* const R = h2.Face();
  DuFace* const L = h3.Face();
  DuFace* const OR = R->neigh[h2.Tag()].Face();
  DuFace* const OS = S->neigh[h1.Tag()].Face();
  DuFace* const OL = L->neigh[h3.Tag()].Face();
  if (OR == S || OR == L || OL == S || OL == R || OS == L || OS == R) {
    undo();
    return false;
  }
  DuEFace const r = h2;
  if (history) {
    BitList bits;
    MakeFlips(r, spot, bits);
    for (DuEFace f : flopLog) f.Next().Flop(aryptr<DuEFace>());  // back to valence 3
    // Append the record and its runs (without the leading 0) at the history's cursor.
    history->records.Add(r);
    ++history->pos;
    int const n = bits.pos - 1;
    history->bits.AbsReserve(int64_t{history->bits.pos} + n);
    copybits(bits.data, 1, history->bits.data, history->bits.pos, n);
    history->bits.pos += n;
    history->bits.size = history->bits.pos;
  }
  V->flags |= kDuRemoved;
  R->flags |= kDuRemoved;
  R->neigh[prev3(r.Tag())].Face()->flags |= kDuRemoved;
  DisconnectFace(r, aryptr<DuEFace>());
  return true;
}

// Takes every record flagged removed out of the lists, keeping it allocated (the history owns
// them) and clearing the flag.
inline void TakeOutRemoved(DuTriang& mesh) {
  mesh.ExpungeVerts(static_cast<int>(kDuRemoved), DuTriang::kExpungeClearMask, nullptr, nullptr);
  mesh.ExpungeFaces(static_cast<int>(kDuRemoved), DuTriang::kExpungeClearMask, nullptr, nullptr);
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_MESH_REMOVAL_H
