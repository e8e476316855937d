// Vertex removal by edge flops: the flop passes down to valence 3, the shape checks, the
// disconnection, and the flip runs that let a history re-insert the vertex.
#include <orv/meshproc/remover.h>

#include <orv/core/errorx.h>
#include <orv/mesh/flips.h>
#include <orv/mesh/navigation.h>

namespace orv {

namespace {

constexpr float kLargestFloat = 3.4028235e38f;

bool Hidden(DuFace const* f) noexcept { return (f->flags & kDuHidden) != 0; }

// Writes m one-bits and a 0 bit at the cursor, whole words for each full 32.
void PutRun(BitList& bits, int m) {
  bits.AbsReserve(int64_t{bits.pos} + m + 1);
  for (; m >= 32; m -= 32, bits.pos += 32) bit_put_32(bits.data, bits.pos, 0xFFFFFFFFu);
  bit_put_n(bits.data, bits.pos, (1u << m) - 1u, m + 1);
  bits.pos += m + 1;
  bits.size = bits.pos;
}

// Reads back the run that ends just below the cursor (its 0 bit at cursor - 1) and moves the
// cursor to its start; returns the number of ones.
int TakeLastRun(BitList& bits) {
  int p = bits.pos - 1;  // the run's 0 bit
  int m = 0;
  while (p > 0 && bit_get_n(bits.data, p - 1, 1) != 0) --p, ++m;
  bits.pos = bits.size = p;
  return m;
}

// Undoes m flips made at the corner h (Flip keeps h naming V's corner; Flop at the next tag
// undoes it).
void UnflipAt(DuEFace h, int m) noexcept {
  DuEFace const u = h.Next();
  for (; m > 0; --m) u.Flop(aryptr<DuEFace>());
}

[[noreturn]] void ThrowNoCost() { throw ErrorX("DuRemover: no cost function"); }

}  // namespace

DuRemover::DuRemover(DuTriang* mesh)
    : minValence(3),
      costThreshold(1e10f),
      numFlopFailed(0),
      numRejected(0),
      numBorder(0),
      numTooCostly(0),
      vertFlag(0),
      faceFlag(0),
      numRemoved(0),
      exhaustive(0),
      triang(mesh),
      accept(1),
      m_recorded(false) {
  vertFlag = static_cast<uint32_t>(mesh->AllocVertFlag(1));
  try {
    faceFlag = static_cast<uint32_t>(mesh->AllocFaceFlag(1));
  } catch (...) {
    mesh->FreeVertFlag(static_cast<int>(vertFlag), 0, false);
    throw;
  }
}

DuRemover::~DuRemover() {
  if (numRemoved != 0) {
    if (m_recorded || triang->GetHistory() != nullptr) {
      // A history may hold these records: never return them to the pools under it.
      ClearFlags();
    } else {
      triang->ExpungeVerts(static_cast<int>(vertFlag), DuTriang::kExpungeDelete, nullptr, nullptr);
      triang->ExpungeFaces(static_cast<int>(faceFlag), DuTriang::kExpungeDelete, nullptr, nullptr);
    }
  }
  triang->FreeFaceFlag(static_cast<int>(faceFlag), 0, false);
  triang->FreeVertFlag(static_cast<int>(vertFlag), 0, false);
}

int DuRemover::MakeFlops(DuEFace e, int) {
  // 1. The spot, forward from e; the last hidden face's corner is remembered.
  spotRing.Flush();
  DuEFace hiddenCorner;
  {
    detail::WalkGuard guard;
    DuEFace h = e;
    do {
      spotRing.Add(h.Next());
      if (Hidden(h.Face())) hiddenCorner = h;
      h = h.ForwardCorner();
      if (!h) {
        ++numBorder;
        return 0;
      }
      guard.Step(h);
    } while (h != e);
  }
  int n = spotRing.count;
  // 2.
  flopLog.Flush();
  flopLog.AbsReserve(n);
  // 3.
  DuEFace cur = hiddenCorner ? hiddenCorner : e;
  if (n < minValence) return 0;
  // 4, 5. Passes of flops down to valence 3.
  while (n > 3) {
    DuEFace const s0 = cur;
    float best = kLargestFloat;
    DuEFace bestCorner = s0;
    DuEFace flop;  // the spoke to flop, when one is chosen during the pass
    DuEFace h = s0;
    do {
      DuFace* const X = h.Face();
      int const x = h.Tag();
      DuFace* const G = X->neigh[prev3(x)].Face();
      bool const hx = Hidden(X), hg = Hidden(G);
      if (hx && hg) {
        flop = h;
        break;
      }
      if (!hx && !hg && CanFlipNonUMF(DuEFace(X, prev3(x)))) {
        if (!costCB.function) {
          CancelFlops();
          ThrowNoCost();
        }
        double const cost = costCB.function(h, costCB.data, &costCB);
        if (cost < static_cast<double>(best)) {
          best = static_cast<float>(cost);
          bestCorner = h;
        }
      }
      if (exhaustive == 0 && best <= 0) {
        flop = bestCorner;
        break;
      }
      h = h.ForwardCorner();
    } while (h != s0);
    if (!flop) {
      if (best > costThreshold) return CancelFlops(numTooCostly);
      flop = bestCorner;
    }
    // 5. The flop of the spoke of (X, x).
    DuFace* const X = flop.Face();
    int const x = flop.Tag();
    DuEFace const across = X->neigh[prev3(x)];
    if (Hidden(X) != Hidden(across.Face()) || !CanFlopNonUMF(DuEFace(X, prev3(x))))
      return CancelFlops(numFlopFailed);
    DuEFace(X, prev3(x)).Flop(aryptr<DuEFace>());
    flopLog.qAdd(DuEFace(X, next3(x)));
    if (flopHooks.count != 0) CallHooks_(flopHooks, this);
    --n;
    cur = across.Prev();  // V's corner in the face that was across the spoke
  }
  // 6. Valence 3: a single hidden face takes the role of R.
  DuEFace h1 = cur;
  DuEFace h2 = h1.BackwardCorner();
  DuEFace h3 = h2.BackwardCorner();
  if (Hidden(h3.Face())) {
    DuEFace const t = h1;
    h1 = h2, h2 = h3, h3 = t;
  }
  if (Hidden(h1.Face())) {
    DuEFace const t = h3;
    h3 = h2, h2 = h1, h1 = t;
  }
  // 7. Shape checks: none of the three faces linked to another across its outer edge.
  DuFace* const R = h2.Face();
  DuFace* const S = h1.Face();
  DuFace* const L = h3.Face();
  DuFace* const OR = R->neigh[h2.Tag()].Face();
  DuFace* const OS = S->neigh[h1.Tag()].Face();
  DuFace* const OL = L->neigh[h3.Tag()].Face();
  if (Hidden(S) || Hidden(L) || OR == S || OR == L || OL == S || OL == R || OS == L || OS == R)
    return CancelFlops(numRejected);
  // 8. The accept hooks may veto.
  lastCorners[0] = h2;
  lastCorners[1] = h3;
  lastCorners[2] = h1;
  accept = 1;
  if (acceptHooks.count != 0) CallHooks_(acceptHooks, this);
  if (accept == 0) return CancelFlops(numRejected);
  return 1;
}

int DuRemover::Remove(DuEFace e, DuHistory* history, TAry<DuEFace>* table) {
  if (MakeFlops(e, 1) == 0) return 0;
  DuEFace const r = lastCorners[0];
  if (history) {
    try {
      MakeFlips(r, spotRing, flipBits);
    } catch (...) {
      CancelFlops();
      throw;
    }
    Flops();
    try {
      HistAccum(r, flipBits, history);  // appends nothing when it throws
    } catch (...) {
      CancelFlops();
      throw;
    }
    m_recorded = true;
  }
  Disc(r);
  if (table) AdjVFaces(lastCorners[2].Face(), flopLog, *table);
  return 1;
}

void DuRemover::Disc(DuEFace r) {
  DuFace* const R = r.Face();
  DuVert* const V = R->vert[r.Tag()];
  DuFace* const L = R->neigh[prev3(r.Tag())].Face();
  V->flags |= vertFlag | kDuRemoved;
  L->flags |= faceFlag | kDuRemoved;
  R->flags |= faceFlag | kDuRemoved;
  DisconnectFace(r, aryptr<DuEFace>());
  ++numRemoved;
  if (removedHooks.count != 0) CallHooks_(removedHooks, this);
}

void DuRemover::CancelFlops() {
  if (cancelHooks.count != 0) CallHooks_(cancelHooks, this);
  Flips();
}

int DuRemover::CancelFlops(int& counter) {
  CancelFlops();
  ++counter;
  return 0;
}

void DuRemover::Flips() {
  for (int i = flopLog.count; i-- > 0;) flopLog.data[i].Flip(aryptr<DuEFace>());
  flipBits.pos = flipBits.size = 0;
}

void DuRemover::Flops() {
  for (int i = 0; i < flopLog.count; ++i) flopLog.data[i].Next().Flop(aryptr<DuEFace>());
}

void DuRemover::ClearFlags() {
  triang->ExpungeVerts(static_cast<int>(vertFlag | kDuRemoved), DuTriang::kExpungeClearMask,
                       nullptr, nullptr);
  triang->ExpungeFaces(static_cast<int>(faceFlag | kDuRemoved), DuTriang::kExpungeClearMask,
                       nullptr, nullptr);
  m_recorded = false;
}

void MakeFlips(DuEFace r, TAry<DuEFace>& spot, BitList& bits) {
  int const n = spot.count;
  int k = n == 0 ? 0 : spot.Find(r.Next()) + 1;
  if (k >= n) k = 0;
  bits.pos = bits.size = 0;
  PutRun(bits, 0);
  // V has three faces now and had n: n - 3 flips rebuild its spot, n corners are visited.
  int budget = n - 3;
  int corners = 0;
  DuEFace h = r;
  auto fail = [&](int m) {
    // Undo the flips of the current corner, then those of the earlier ones, last first.
    UnflipAt(h, m);
    while (bits.pos > 1) {
      h = h.BackwardCorner();
      UnflipAt(h, TakeLastRun(bits));
    }
    bits.pos = bits.size = 0;
    throw ErrorX("MakeFlips: the spot cannot be rebuilt");
  };
  do {
    if (n == 0 || ++corners > n) fail(0);
    DuFace const* const T = spot.data[k].Face();
    int m = 0;
    while (h.Face()->neigh[next3(h.Tag())].Face() != T) {
      if (--budget < 0 || !h.Slot()) fail(m);
      h.Flip(aryptr<DuEFace>());
      ++m;
    }
    DuEFace const ahead = h.ForwardCorner();
    if (!ahead) fail(m);  // only a corrupt spot opens here
    PutRun(bits, m);
    h = ahead;
    k = k + 1 == n ? 0 : k + 1;
  } while (h != r);
}

void HistAccum(DuEFace r, BitList& bits, DuHistory* history) {
  if (!history) return;
  int const n = bits.pos - 1;
  if (n < 3) throw ErrorX("HistAccum: no flip runs");
  BitList& hb = history->bits;
  hb.AbsReserve(int64_t{hb.pos} + n);
  history->records.Add(r);
  copybits(bits.data, 1, hb.data, hb.pos, n);
  hb.pos += n;
  hb.size = hb.pos;
  ++history->pos;
}

void AdjVFaces(DuFace* survivor, TAry<DuEFace>& flops, TAry<DuEFace>& table) {
  auto put = [&table](DuEFace c) {
    int const i = c.CornerVert()->index;
    if (i >= 0 && i < table.count) table.data[i] = c;
  };
  for (int i = 0; i < 3; ++i) put(DuEFace(survivor, i));
  for (int i = 0; i < flops.count; ++i) put(flops.data[i]);
}

}  // namespace orv
