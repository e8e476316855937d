// Triangle strips kept in face flag bits: the greedy stripifier, its strip walks, the strip
// iterator and the strip layer of the mesh object.
//
// A strip alternates its turning direction: leaving face i through the edge shared with face
// i + 1 and entering face i + 2 through the edge that face i + 1 shares with it, the vertex that
// each face adds is opposite its entry edge. With the corner arithmetic of the records this is
// the rule "the next exit corner is prev(j) after entering at corner j, then next(j), alternating"
// (mirrored for the backward run). An even number of backward faces keeps the parity of the
// faces the forward run found, so each face of the strip is read in its own orientation.
#include <orv/mesh/strips.h>

#include <orv/core/errorx.h>
#include <orv/mesh/dutrans.h>

#include <algorithm>
#include <cstdint>

namespace orv {

namespace {

bool InRange(int i, int n) { return static_cast<unsigned>(i) < static_cast<unsigned>(n); }

// Entry [face index][corner] of a per-face triple array; -1 where the array does not reach.
int TripleAt(TAry<IVector> const& a, DuFace const* f, int k) {
  return InRange(f->index, a.count) ? a.data[f->index][k] : -1;
}

int IntAt(TAry<int> const& a, DuFace const* f) {
  return InRange(f->index, a.count) ? a.data[f->index] : 0;
}

constexpr uint32_t kField = 15u;

}  // namespace

// ---- DuStripifier.

DuStripifier::DuStripifier(DuTriang* m)
    : bitIndex(0),
      usedMask(0),
      clearOnFree(1),
      maxLength(kDefaultMaxLength),
      meshObject(nullptr),
      mesh(m),
      work{0, 0, 0, 0} {
  Init();
}

DuStripifier::DuStripifier(DuTrans* m)
    : bitIndex(0),
      usedMask(0),
      clearOnFree(1),
      maxLength(kDefaultMaxLength),
      meshObject(m),
      mesh(m),
      work{0, 0, 0, 0} {
  Init();
}

void DuStripifier::Init() {
  uint32_t const four = static_cast<uint32_t>(mesh->AllocFaceFlag(4));
  try {
    usedMask = static_cast<uint32_t>(mesh->AllocFaceFlag(1));
  } catch (...) {
    mesh->FreeFaceFlag(static_cast<int>(four), 0, false);
    throw;
  }
  bitIndex = __builtin_ctz(four);
}

DuStripifier::~DuStripifier() {
  mesh->FreeFaceFlag(static_cast<int>(kField << bitIndex), clearOnFree, true);
  mesh->FreeFaceFlag(static_cast<int>(usedMask), clearOnFree, true);
}

void DuStripifier::ClearFlags(int excludeAuxiliary) {
  uint32_t const keep = ~((kField << bitIndex) | usedMask);
  for (DuFace* f = mesh->faceList; f; f = f->next) {
    f->flags &= keep;
    if (excludeAuxiliary &&
        (f->vert[0]->index < 0 || f->vert[1]->index < 0 || f->vert[2]->index < 0))
      f->flags |= usedMask;
  }
}

namespace {

// The strip walks of one Stripify or RunStrip call, with everything they test hoisted: the
// field position, the skip bits, and the attribute arrays (null when the mesh object has none,
// so that the common case tests links and flags only).
struct StripWalk {
  int B;
  uint32_t used;
  uint32_t skip;
  DuTrans const* attrs;

  int Out(DuFace const* f) const { return static_cast<int>((f->flags >> B) & 3u); }
  int In(DuFace const* f) const { return static_cast<int>((f->flags >> (B + 2)) & 3u); }
  void Set(DuFace* f, int in, int out) const {
    f->flags = (f->flags & ~(kField << B)) | (static_cast<uint32_t>(in) << (B + 2)) |
               (static_cast<uint32_t>(out) << B);
  }
  void Clear(DuFace* f) const { f->flags &= ~((kField << B) | used); }

  static bool AttributesAgree(DuTrans const& m, DuFace* F, int k, DuFace* G, int j) {
    if (m.partIds.count != 0 && m.GetFacePart(F) != m.GetFacePart(G)) return false;
    if (m.smoothIds.count != 0 && IntAt(m.smoothIds, F) != IntAt(m.smoothIds, G)) return false;
    auto sameEdge = [&](TAry<IVector> const& t) {
      return TripleAt(t, F, next3(k)) == TripleAt(t, G, prev3(j)) &&
             TripleAt(t, F, prev3(k)) == TripleAt(t, G, next3(j));
    };
    if (m.tcIdx.count != 0) {
      int const p = m.GetFacePart(F);
      if (InRange(p, m.parts.count) && m.parts.data[p].texture && !sameEdge(m.tcIdx)) return false;
    }
    if (m.normIdx.count != 0 && !sameEdge(m.normIdx)) return false;
    return true;
  }

  bool Test(DuFace* F, int k, DuEFace link) const {
    if (!link) return false;
    DuFace* const G = link.Face();
    int const j = link.Tag();
    if (G->neigh[j] != DuEFace(F, k) || (G->flags & skip) != 0) return false;
    return !attrs || AttributesAgree(*attrs, F, k, G, j);
  }

  // Builds the strip from (F, c) and leaves it marked; returns the head.
  DuFace* Run(DuFace* F, int c, int& length, int maxLen) const {
    F->flags |= used;
    Set(F, 0, 0);
    length = 1;
    // Forward through F.neigh[c].
    DuFace* cur = F;
    int corner = c;
    DuEFace link = F->neigh[c];
    for (bool even = true; length < maxLen && Test(cur, corner, link); even = !even) {
      ++length;
      Set(cur, In(cur), corner);
      DuFace* const G = link.Face();
      int const j = link.Tag();
      G->flags |= used;
      Set(G, j, 3);
      corner = even ? prev3(j) : next3(j);
      cur = G;
      link = G->neigh[corner];
    }
    Set(cur, In(cur), 3);
    // Backward from the strip's first edge, opposite prev(c) in F.
    cur = F;
    DuFace* before = nullptr;
    corner = prev3(c);
    link = F->neigh[corner];
    int back = 0;
    for (bool even = true; length < maxLen && Test(cur, corner, link); even = !even) {
      ++length;
      ++back;
      Set(cur, corner, Out(cur));
      DuFace* const H = link.Face();
      int const j = link.Tag();
      H->flags |= used;
      Set(H, 3, j);
      corner = even ? next3(j) : prev3(j);
      before = cur;
      cur = H;
      link = H->neigh[corner];
    }
    if (back % 2 == 1) {
      // An odd backward run would turn the head's first triangle around: the last face goes.
      Clear(cur);
      --length;
      cur = before;
    }
    Set(cur, 3, Out(cur));
    return cur;
  }

  // Clears the strip from head on (its length faces).
  void Unmark(DuFace* head, int length) const {
    DuFace* f = head;
    for (int n = 0; f && n < length; ++n) {
      int const o = Out(f);
      DuFace* const next = o == 3 ? nullptr : f->neigh[o].Face();
      Clear(f);
      f = next;
    }
  }
};

StripWalk WalkOf(DuStripifier const& s, uint32_t skip) {
  DuTrans const* m = s.meshObject;
  if (m && m->partIds.count == 0 && m->smoothIds.count == 0 && m->tcIdx.count == 0 &&
      m->normIdx.count == 0)
    m = nullptr;
  return StripWalk{s.bitIndex, s.usedMask, skip, m};
}

// The trials from corners 0, 1, 2 of F, one after another (each later one only while the best
// is below the maximum), and the commit of the longest, ties to the lower corner. The last trial
// made is kept as the commit when it is the longest: a run from a corner gives the same strip
// every time.
void StripOneByOne(StripWalk const& w, DuFace* F, int maxLen) {
  int len[3] = {0, 0, 0};
  DuFace* head = w.Run(F, 0, len[0], maxLen);
  int best = 0, last = 0;
  if (len[0] < maxLen) {
    w.Unmark(head, len[0]);
    head = w.Run(F, 1, len[1], maxLen);
    last = 1;
    if (len[1] > len[0]) best = 1;
    if (len[1] < maxLen) {
      w.Unmark(head, len[1]);
      head = w.Run(F, 2, len[2], maxLen);
      last = 2;
      if (len[2] > len[best]) best = 2;
    }
  }
  if (best != last) {
    w.Unmark(head, len[last]);
    w.Run(F, best, len[best], maxLen);
  }
}

// The same trials and commit, with the three trials run side by side. On a large mesh a step of
// a walk is mostly a cache miss (the face record it loads names the next one), and one trial is
// two walks, forward and backward, so a face's trials are six independent chains of misses:
// stepped in turn, their misses overlap.
//
// The strips are exactly those of the trials one after another. Trial t marks the faces it takes
// with field bit B + t (Stripify clears the field of every free face first), so it
// sees what it would see alone: the committed faces and its own. Its backward walk starts before
// its forward walk has ended, which the forward walk settles as it goes: a face both reach
// belongs to the forward walk (the backward one is cut before that face), and the backward walk
// keeps only the length the forward one leaves. Each walk lists its faces, so that the winner is
// committed and the marks are cleared without walking the links again.
class SideBySideTrials {
 public:
  SideBySideTrials(StripWalk const& w, int maxLen) : m_w(w), m_maxLen(maxLen) {}

  // Strips from F (a face without a skip bit). False, with nothing changed, when a list could
  // not grow.
  bool StripFrom(DuFace* F) {
    uint32_t const marks = 7u << m_w.B;
    F->flags |= marks;
    for (int c = 0; c < 3; ++c) {
      Trial& t = m_trials[c];
      t.forward.Start(F, c, m_maxLen > 1);
      t.backward.Start(F, prev3(c), m_maxLen > 1);
      t.length = 1;
    }
    unsigned pending = 7;  // the trials still running
    try {
      while (pending) {
        for (int c = 0; c < 3; ++c) {
          if (!(pending & (1u << c))) continue;
          Trial& t = m_trials[c];
          uint32_t const mark = 1u << (m_w.B + c);
          if (t.forward.live) StepForward(t, F, mark);
          if (t.backward.live) StepBackward(t, mark);
          if (t.forward.live || t.backward.live) continue;
          pending &= ~(1u << c);
          t.Finish(m_maxLen);
          // A trial of the maximum length makes the later ones needless.
          if (t.length == m_maxLen) pending &= (1u << c) - 1;
        }
      }
    } catch (ErrorX const&) {
      ClearMarks(F);
      return false;
    }
    int best = 0;
    if (m_trials[0].length < m_maxLen) {
      if (m_trials[1].length > m_trials[0].length) best = 1;
      if (m_trials[1].length < m_maxLen && m_trials[2].length > m_trials[best].length) best = 2;
    }
    ClearMarks(F);
    Commit(F, best);
    return true;
  }

 private:
  struct Walk {
    DuFace* cur;
    DuEFace link;  // cur.neigh[corner], the link the walk tries next
    int corner;
    bool live;
    TAry<DuEFace> faces;  // each face taken with the corner it was entered at, in walk order

    void Start(DuFace* F, int c, bool canGrow) {
      cur = F;
      corner = c;
      link = F->neigh[c];
      live = canGrow;
      faces.SetCount(0);
    }
    // Takes the face of the link (listed first, so that a list that cannot grow leaves every
    // marked face listed), marks it and moves on to its link at nextCorner.
    void Take(uint32_t mark, int nextCorner) {
      faces.Add(link);
      cur = link.Face();
      cur->flags |= mark;
      corner = nextCorner;
      link = cur->neigh[nextCorner];
      // The record can straddle two cache lines: fetch both.
      __builtin_prefetch(link.Face());
      __builtin_prefetch(reinterpret_cast<char const*>(link.Face()) + sizeof(DuFace) - 1);
    }
  };

  struct Trial {
    Walk forward;
    Walk backward;
    int back;  // backward faces kept (even)
    int length;

    void Finish(int maxLen) {
      int const fwd = forward.faces.count;
      back = std::min(backward.faces.count, maxLen - 1 - fwd);
      back &= ~1;  // an odd backward run would turn the head's first triangle around
      length = 1 + fwd + back;
    }
  };

  // The tests of StripWalk::Test for the link of walk k, except the mark bits: the face G of
  // the link and its flags, or null.
  DuFace* Reach(Walk const& k, uint32_t& flags) const {
    DuEFace const l = k.link;
    if (!l) return nullptr;
    DuFace* const G = l.Face();
    if (G->neigh[l.Tag()] != DuEFace(k.cur, k.corner)) return nullptr;
    flags = G->flags;
    if (flags & m_w.skip) return nullptr;
    return G;
  }
  bool AttributesAgree(Walk const& k) const {
    return !m_w.attrs ||
           StripWalk::AttributesAgree(*m_w.attrs, k.cur, k.corner, k.link.Face(), k.link.Tag());
  }

  // Forward walks end at the maximum length; they take a face of their backward walk from it.
  void StepForward(Trial& t, DuFace* F, uint32_t mark) {
    Walk& k = t.forward;
    uint32_t flags = 0;
    DuFace* const G = Reach(k, flags);
    if (!G || !AttributesAgree(k) ||
        ((flags & mark) && (G == F || !TakeFromBackward(t, G, mark)))) {
      k.live = false;
      return;
    }
    int const j = k.link.Tag();
    k.Take(mark, k.faces.count & 1 ? next3(j) : prev3(j));
    if (k.faces.count + 1 >= m_maxLen) k.live = false;
  }

  // Backward walks end at every marked face (the trial's own, whichever walk took it) and where
  // the length the forward walk leaves them is used up (it can only shrink).
  void StepBackward(Trial& t, uint32_t mark) {
    Walk& k = t.backward;
    uint32_t flags = 0;
    DuFace* const G =
        1 + t.forward.faces.count + k.faces.count < m_maxLen ? Reach(k, flags) : nullptr;
    if (!G || (flags & mark) || !AttributesAgree(k)) {
      k.live = false;
      return;
    }
    int const j = k.link.Tag();
    k.Take(mark, k.faces.count & 1 ? prev3(j) : next3(j));
  }

  // The forward walk of t has reached G, which carries t's mark: when G is a face of the
  // backward walk, that walk is cut before G (the faces from G on lose the mark, and the walk
  // ends) and true is returned; false when G is the forward walk's own.
  static bool TakeFromBackward(Trial& t, DuFace* G, uint32_t mark) {
    TAry<DuEFace>& b = t.backward.faces;
    // The forward walk meets the backward faces newest first: search from the end.
    for (int i = b.count - 1; i >= 0; --i) {
      if (b.data[i].Face() != G) continue;
      for (int r = i; r < b.count; ++r) b.data[r].Face()->flags &= ~mark;
      b.count = i;
      t.backward.live = false;
      return true;
    }
    return false;
  }

  void ClearMarks(DuFace* F) const {
    uint32_t const keep = ~(kField << m_w.B);
    F->flags &= keep;
    for (Trial const& t : m_trials) {
      for (DuEFace e : t.forward.faces) e.Face()->flags &= keep;
      for (DuEFace e : t.backward.faces) e.Face()->flags &= keep;
    }
  }

  // Writes the strip of trial c (the faces it listed) into the faces.
  void Commit(DuFace* F, int c) const {
    Trial const& t = m_trials[c];
    int const fwd = t.forward.faces.count;
    m_w.Set(F, t.back ? prev3(c) : 3, fwd ? c : 3);
    F->flags |= m_w.used;
    for (int i = 0; i < fwd; ++i) {
      DuEFace const e = t.forward.faces.data[i];
      int const j = e.Tag();
      int const out = i + 1 < fwd ? (i & 1 ? next3(j) : prev3(j)) : 3;
      m_w.Set(e.Face(), j, out);
      e.Face()->flags |= m_w.used;
    }
    for (int i = 0; i < t.back; ++i) {
      DuEFace const e = t.backward.faces.data[i];
      int const j = e.Tag();
      int const in = i + 1 < t.back ? (i & 1 ? prev3(j) : next3(j)) : 3;
      m_w.Set(e.Face(), in, j);
      e.Face()->flags |= m_w.used;
    }
  }

  StripWalk const m_w;
  int const m_maxLen;
  Trial m_trials[3];
};

}  // namespace

bool DuStripifier::TestNextFace(DuEFace from, DuEFace link, uint32_t skipMask) const {
  return WalkOf(*this, skipMask).Test(from.Face(), from.Tag(), link);
}

DuFace* DuStripifier::RunStrip(DuEFace start, uint32_t skipMask, int& length, int maxLen,
                               bool trial) {
  StripWalk const w = WalkOf(*this, skipMask);
  DuFace* const head = w.Run(start.Face(), start.Tag(), length, maxLen);
  if (trial) w.Unmark(head, length);
  return head;
}

void DuStripifier::Stripify(int maxLen) {
  if (maxLen <= 0) maxLen = maxLength;
  StripWalk const w = WalkOf(*this, usedMask | kSkipBits);
  // The side-by-side trials mark faces in the strip field of free faces, so it must start clear.
  // It is after ClearFlags, but bits left by an earlier owner of the same flag bits would read as
  // marks; clearing it changes nothing else, as every free face gets its field written below.
  uint32_t const field = kField << w.B;
  for (DuFace* f = mesh->faceList; f; f = f->next)
    if ((f->flags & field) && !(f->flags & w.skip)) f->flags &= ~field;
  SideBySideTrials side(w, maxLen);
  for (DuFace* f = mesh->faceList; f; f = f->next) {
    if (f->flags & w.skip) continue;
    if (!side.StripFrom(f)) StripOneByOne(w, f, maxLen);
  }
}

int DuStripifier::GetLength(DuFace* head) const {
  int n = 1;
  for (DuFace* f = head; OutCorner(f) != 3 && n <= mesh->nFaces; ++n)
    f = f->neigh[OutCorner(f)].Face();
  return n;
}

void DuStripifier::GetStrip(DuFace* head, PtrTAry<DuVert>& out) const {
  out.Flush();
  int const o = OutCorner(head);
  if (o == 3) {
    out.Reserve(3);
    out.qAdd(head->vert[0]);
    out.qAdd(head->vert[1]);
    out.qAdd(head->vert[2]);
    return;
  }
  out.Reserve(GetLength(head) + 2);
  out.qAdd(head->vert[o]);
  out.qAdd(head->vert[next3(o)]);
  out.qAdd(head->vert[prev3(o)]);
  DuFace* f = head;
  for (int n = 1; OutCorner(f) != 3 && n < out.capacity - 2; ++n) {
    f = f->neigh[OutCorner(f)].Face();
    out.qAdd(f->vert[InCorner(f)]);
  }
}

void DuStripifier::GetStripIndices(DuFace* head, TAry<int>& out) const {
  PtrTAry<DuVert> verts;
  GetStrip(head, verts);
  out.Flush();
  out.Reserve(verts.count);
  for (DuVert* v : verts) out.qAdd(v->index);
}

// ---- DuStripIterator.

DuVert* DuStripIterator::Begin(DuFace* f) {
  current = f;
  inCorner = static_cast<int>((f->flags >> (bitIndex + 2)) & 3u);
  outCorner = static_cast<int>((f->flags >> bitIndex) & 3u);
  m_head = outCorner == 3 ? 0 : outCorner;
  m_step = 0;
  return f->vert[m_head];
}

DuVert* DuStripIterator::Next() {
  if (!current) return nullptr;
  if (m_step == 0) {
    m_step = 1;
    return current->vert[next3(m_head)];
  }
  if (m_step == 1) {
    m_step = 2;
    return current->vert[prev3(m_head)];
  }
  if (outCorner == 3) {
    current = nullptr;
    return nullptr;
  }
  current = current->neigh[outCorner].Face();
  inCorner = static_cast<int>((current->flags >> (bitIndex + 2)) & 3u);
  outCorner = static_cast<int>((current->flags >> bitIndex) & 3u);
  return current->vert[inCorner];
}

// ---- ObjStrips.

ObjStrips::ObjStrips() : stripifier(nullptr), unused(0), stripsValid(false), stripMesh(nullptr) {}

ObjStrips::ObjStrips(ObjStrips const&) : ObjStrips() {}

ObjStrips& ObjStrips::operator=(ObjStrips const& other) {
  if (this != &other) DeleteStrips();
  return *this;
}

ObjStrips::~ObjStrips() { delete stripifier; }

DuStripifier* ObjStrips::CreateStripifier() { return new DuStripifier(stripMesh); }

void ObjStrips::ComputeStrips() {
  if (!stripMesh) throw ErrorX("ObjStrips: no mesh");
  if (!stripifier) stripifier = CreateStripifier();
  if (stripsValid) return;
  stripifier->ClearFlags(stripMesh->umfMode ? 0 : 1);
  stripifier->Stripify(0);
  stripsValid = true;
}

void ObjStrips::DeleteStrips() {
  delete stripifier;
  stripifier = nullptr;
  stripsValid = false;
}

DuStripIterator ObjStrips::GetStripIterator() {
  ComputeStrips();
  DuStripIterator it;
  it.bitIndex = stripifier->bitIndex;
  it.clear = ~((kField << stripifier->bitIndex) | stripifier->usedMask);
  return it;
}

}  // namespace orv
