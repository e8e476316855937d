// Link ranks: three signed bytes per face, and the flood fills of the winding rules.
#include <orv/core/errorx.h>
#include <orv/meshproc/linkrank.h>

#include <cstdint>

namespace orv {

namespace {

constexpr int kMaxRank = 127;

inline int ByteOf(int word, int k) {
  return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(word) >> (8 * k)));
}

inline int WithByte(int word, int k, int r) {
  uint32_t w = static_cast<uint32_t>(word);
  w &= ~(0xFFu << (8 * k));
  w |= (static_cast<uint32_t>(r) & 0xFFu) << (8 * k);
  return static_cast<int>(w);
}

inline void CheckRank(int r) {
  if (r > kMaxRank || r < -kMaxRank) throw ErrorX("TriangWithLinkRank: link rank out of range");
}

inline bool Outside(int w, int mode) {
  if (mode == TriangWithLinkRank::kPositive) return w <= 0;
  if (mode == TriangWithLinkRank::kEvenOdd) return (w & 1) == 0;
  return w == 0;
}

}  // namespace

TriangWithLinkRank::TriangWithLinkRank() : mesh(nullptr) {}

TriangWithLinkRank::~TriangWithLinkRank() = default;

void TriangWithLinkRank::AttachTriang(DuTriang* m) {
  mesh = m;
  ranks.Flush();
  if (!m) return;
  m->SetFIndsToOrder(true);
  ranks.SetSize(m->nFaces);
  ranks.Fill(0);
}

DuTriang* TriangWithLinkRank::DetachTriang() {
  ranks.Flush();
  DuTriang* const m = mesh;
  mesh = nullptr;
  return m;
}

void TriangWithLinkRank::NewFace(DuFace* f) {
  f->index = ranks.count;
  ranks.Add(0);
}

namespace {

// The index of a face, checked against the table.
inline int IndexOf(TAry<int> const& ranks, DuFace const* f) {
  if (!f) throw ErrorX("TriangWithLinkRank: no face");
  int const i = f->index;
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(ranks.count))
    throw ErrorX("TriangWithLinkRank: face index outside the rank table");
  return i;
}

// The rank word of a face.
inline int& Word(TAry<int>& ranks, DuFace const* f) { return ranks.data[IndexOf(ranks, f)]; }

}  // namespace

int TriangWithLinkRank::GetLinkRank(DuEFace e) const {
  return ByteOf(ranks.data[IndexOf(ranks, e.Face())], e.Tag());
}

void TriangWithLinkRank::PostInsert(DuFace* f) {
  DuFace* const L = f->neigh[1].Face();
  DuFace* const R = f->neigh[2].Face();
  int& w = Word(ranks, f);
  int const r1 = ByteOf(w, 1), r2 = ByteOf(w, 2);
  w = WithByte(WithByte(w, 1, 0), 2, 0);
  NewFace(L);
  NewFace(R);
  ranks.data[L->index] = WithByte(0, 0, r1);
  ranks.data[R->index] = WithByte(0, 0, r2);
}

void TriangWithLinkRank::SetLinkRank(DuEFace e, int r) {
  CheckRank(r);
  int& w = Word(ranks, e.Face());
  DuEFace const twin = e.Slot();
  if (twin) {
    int& tw = Word(ranks, twin.Face());
    tw = WithByte(tw, twin.Tag(), -r);
  }
  w = WithByte(w, e.Tag(), r);
}

void TriangWithLinkRank::IncLinkRank(DuEFace e, int r) {
  int& w = Word(ranks, e.Face());
  int const nr = ByteOf(w, e.Tag()) + r;
  CheckRank(nr);
  DuEFace const twin = e.Slot();
  if (twin) {
    int& tw = Word(ranks, twin.Face());
    int const nt = ByteOf(tw, twin.Tag()) - r;
    CheckRank(nt);
    tw = WithByte(tw, twin.Tag(), nt);
  }
  w = WithByte(w, e.Tag(), nr);
}

void TriangWithLinkRank::Flip(DuEFace e) {
  if (!e || !e.Slot()) throw ErrorX("TriangWithLinkRank: no face across the edge");
  DuFace* const F = e.Face();
  int const c = e.Tag();
  DuEFace const g = F->neigh[c];
  DuFace* const G = g.Face();
  int const j = g.Tag();
  int& wf = Word(ranks, F);
  int& wg = Word(ranks, G);
  int const fc = ByteOf(wf, c), fcn = ByteOf(wf, next3(c));
  int const gj = ByteOf(wg, j), gjn = ByteOf(wg, next3(j));
  e.Flip(aryptr<DuEFace>());
  // F's corner c takes the edge G held at next j, G's corner j the edge F held at next c, and
  // the new diagonal sits at F's next c and G's next j.
  wf = WithByte(WithByte(wf, c, gjn), next3(c), fc);
  wg = WithByte(WithByte(wg, j, fcn), next3(j), gj);
}

void TriangWithLinkRank::FlipHardLink(DuEFace e, bool side) {
  if (!e || !e.Slot()) throw ErrorX("TriangWithLinkRank: no face across the edge");
  DuFace* const F = e.Face();
  int const c = e.Tag();
  DuEFace const g = F->neigh[c];
  DuFace* const G = g.Face();
  int const j = g.Tag();
  int const r = GetLinkRank(e);
  // The old edge ran Q -> S in F = (P, Q, S); after the flip F = (P, Q, X) and G = (X, S, P).
  // Through P the lines run Q -> P -> S, against F's edge at prev c and G's edge at j; through X
  // they run Q -> X -> S, along F's edge at c and G's edge at prev j. Check the sums first.
  if (side) {
    CheckRank(GetLinkRank(DuEFace(F, prev3(c))) - r);
    CheckRank(GetLinkRank(DuEFace(F, next3(c))) - r);  // becomes G's corner j
  } else {
    CheckRank(GetLinkRank(DuEFace(G, next3(j))) + r);  // becomes F's corner c
    CheckRank(GetLinkRank(DuEFace(G, prev3(j))) + r);
  }
  SetLinkRank(e, 0);
  Flip(e);
  if (r == 0) return;
  if (side) {
    IncLinkRank(DuEFace(F, prev3(c)), -r);
    IncLinkRank(DuEFace(G, j), -r);
  } else {
    IncLinkRank(DuEFace(F, c), r);
    IncLinkRank(DuEFace(G, prev3(j)), r);
  }
}

int TriangWithLinkRank::MarkCluster(PtrTAry<DuFace>& list, DuFace* start, int flag, int extra) {
  uint32_t const bits = static_cast<uint32_t>(flag | extra);
  list.Flush();
  start->flags |= bits;
  list.Add(start);
  for (int i = 0; i < list.count; ++i) {
    DuFace* const H = list.data[i];
    int const w = Word(ranks, H);
    for (int k = 0; k < 3; ++k) {
      DuEFace const l = H->neigh[k];
      if (!l || !DuEFace(H, k).IsMutual()) continue;
      DuFace* const G = l.Face();
      if ((G->flags & bits) || ByteOf(w, k) != 0) continue;
      G->flags |= bits;
      list.Add(G);
    }
  }
  return list.count;
}

int TriangWithLinkRank::MarkOutsideFaces(int flag) {
  if (!mesh) return 0;
  uint32_t const bits = static_cast<uint32_t>(flag);
  PtrTAry<DuFace> list;
  int total = 0;
  for (DuFace* F = mesh->faceList; F; F = F->next) {
    if (F->flags & bits) continue;
    bool seed = F->vert[0]->index < 0 || F->vert[1]->index < 0 || F->vert[2]->index < 0;
    for (int k = 0; k < 3 && !seed; ++k)
      seed = !DuEFace(F, k).IsMutual() && GetLinkRank(DuEFace(F, k)) == 0;
    if (seed) total += MarkCluster(list, F, flag, 0);
  }
  return total;
}

int TriangWithLinkRank::Mark(int flag, Mode mode) {
  if (!mesh || flag == 0) return 0;
  TempFaceFlag T(mesh, 1);
  uint32_t const t = static_cast<uint32_t>(T.mask);
  uint32_t const f = static_cast<uint32_t>(flag);
  int n = MarkOutsideFaces(T.mask | flag);
  if (mode == kOutside || n == mesh->nFaces) {
    T.ClearAll();
    return n;
  }
  TAry<int> w(ranks.count, true, 0);
  PtrTAry<DuFace> list;
  auto classify = [&](DuFace* X, int wx) {
    w.data[IndexOf(ranks, X)] = wx;
    X->flags |= t;
    if (Outside(wx, mode)) {
      X->flags |= f;
      ++n;
    }
    list.Add(X);
  };
  try {
    for (DuFace* F = mesh->faceList; F; F = F->next) {
      if (F->flags & t) continue;
      int start = -1, base = 0;
      for (int k = 0; k < 3 && start < 0; ++k) {
        DuEFace const l = F->neigh[k];
        if (!DuEFace(F, k).IsMutual()) {
          start = k;
        } else if (l.Face()->flags & t) {
          start = k;
          base = w.data[IndexOf(ranks, l.Face())];
        }
      }
      if (start < 0) continue;  // reached later from a classified neighbour, if at all
      list.Flush();
      classify(F, GetLinkRank(DuEFace(F, start)) + base);
      for (int i = 0; i < list.count; ++i) {
        DuFace* const H = list.data[i];
        int const wh = w.data[H->index];
        for (int k = 0; k < 3; ++k) {
          DuEFace const l = H->neigh[k];
          if (!l || !DuEFace(H, k).IsMutual() || (l.Face()->flags & t)) continue;
          classify(l.Face(), wh - GetLinkRank(DuEFace(H, k)));
        }
      }
    }
  } catch (...) {
    T.ClearAll();
    throw;
  }
  T.ClearAll();
  return n;
}

int TriangWithLinkRank::Purge(Mode mode) {
  if (!mesh) return 0;
  // The flag bit is given back on every path; faces still carrying it when Mark fails lose it.
  struct StaticFlag {
    DuTriang* m;
    int mask = DuTriang::StaticAllocFaceFlag(1);
    bool clear = true;
    ~StaticFlag() {
      if (clear) m->ClearFaceFlags(mask, false);
      DuTriang::StaticFreeFaceFlag(mask);
    }
  } flag{mesh};
  int const n = Mark(flag.mask, mode);
  mesh->ExpungeFaces(flag.mask, DuTriang::kExpungeDelete | DuTriang::kExpungeCutLinks, nullptr,
                     nullptr);
  flag.clear = false;
  return n;
}

}  // namespace orv
