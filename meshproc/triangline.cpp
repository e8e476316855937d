// Constrained planar triangulation: constrained Delaunay point insertion, and segments threaded
// vertex to vertex through the triangulation by edge flips, routing through near vertices and
// new vertices at crossings.
#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/mesh/flips.h>
#include <orv/mesh/meshquery.h>
#include <orv/mesh/repair.h>
#include <orv/mesh/navigation.h>
#include <orv/meshproc/holes.h>
#include <orv/meshproc/triangline.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "delaunay_detail.h"
#include "predicates.h"

namespace orv {

namespace {

inline double Orient(DuVert const* a, DuVert const* b, FPoint const& p) {
  FPoint const& pa = PlanePos(a);
  FPoint const& pb = PlanePos(b);
  return detail::Orient2d(pa.x, pa.y, pb.x, pb.y, p.x, p.y);
}

inline double Orient(DuVert const* a, DuVert const* b, DuVert const* c) {
  return Orient(a, b, PlanePos(c));
}

inline double CityBlock(FPoint const& a, FPoint const& b) {
  return std::fabs(double(a.x) - b.x) + std::fabs(double(a.y) - b.y);
}

inline bool Hidden(DuFace const* f) { return (f->flags & kDuHidden) != 0; }

// The box of the finite points among the given ones (empty when there is none).
void Extend(TPBBox<float>& box, aryptr<FPoint> points) {
  for (FPoint const& p : points)
    if (std::isfinite(p.x) && std::isfinite(p.y)) box.Extend(p);
}

// A corner of vertex v: one of hint's face when it still holds v, else the first of the face
// list; null when no face holds v.
DuEFace CornerOf(DuTriang const& t, DuVert* v, DuEFace hint) {
  if (hint) {
    DuFace* const f = hint.Face();
    for (int k = 0; k < 3; ++k)
      if (f->vert[k] == v) return DuEFace(f, k);
  }
  for (DuFace* f = t.faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k)
      if (f->vert[k] == v) return DuEFace(f, k);
  return DuEFace();
}

void LogTooClose(int i, FPoint const& p, FPoint const& prev) {
  if (!LogEnabledQ()) return;
  cstring& entry = lock_log();
  entry << "Point #" << i << "=" << p << " too close to previous " << prev << "\r\n";
  unlock_log(entry);
}

void LogError(int i) {
  if (!LogEnabledQ()) return;
  cstring& entry = lock_log();
  entry << "#" << i << " - Error in planar triangulation"
        << "\r\n";
  unlock_log(entry);
}

// The corner of the face with the widest angle.
int WidestCorner(DuFace const* G) {
  // The smallest cosine of the two edges at the corner.
  int wide = 0;
  double best = 2;
  for (int k = 0; k < 3; ++k) {
    FPoint const a = PlanePos(G->vert[k]);
    FPoint const b = PlanePos(G->vert[next3(k)]), c = PlanePos(G->vert[prev3(k)]);
    double const ux = double(b.x) - a.x, uy = double(b.y) - a.y;
    double const vx = double(c.x) - a.x, vy = double(c.y) - a.y;
    double const cosine =
        (ux * vx + uy * vy) / std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy) + 1e-300);
    if (cosine < best) best = cosine, wide = k;
  }
  return wide;
}

}  // namespace

TriangLine::TriangLine(DuPlaneTriang* t, float p)
    : proxy(p),
      boxSet(false),
      splitCB(nullptr),
      nextIndex(0),
      indicesGiven(false),
      pointList(nullptr),
      pointCount(0),
      lineCrossings(0),
      edgeSplits(0),
      tooClose(0),
      repeated(0),
      merged(0),
      errors(0) {
  if (t) SetTriang(t, true);
}

TriangLine::~TriangLine() = default;

void TriangLine::SetProxy(float p) {
  proxy = p;
  if (triangulation.p) triangulation.p->epsilon = p;
}

void TriangLine::SetTriang(DuPlaneTriang* t, bool own) {
  AttachTriang(t);
  triangulation.Set(t, own);
  if (t) t->epsilon = proxy;
}

DuPlaneTriang* TriangLine::DetachTriang(TAry<FPoint>* points) {
  if (points) GetPList(*points);
  TriangWithLinkRank::DetachTriang();
  nextIndex = 0;
  boxSet = false;
  return triangulation.Detach();
}

void TriangLine::SetBBox(TPBBox<float> const& box) {
  if (!box.IsValid()) throw ErrorX("TriangLine: empty bounding box");
  Init(box);
}

void TriangLine::SetPList(aryptr<FPoint> const& points, int nextIdx) {
  pointList = points.data;
  pointCount = points.count;
  nextIndex = nextIdx < 0 ? points.count : nextIdx;
  indicesGiven = true;
  boxSet = false;
}

void TriangLine::GetPList(TAry<FPoint>& out) const {
  out.Flush();
  DuPlaneTriang const* t = triangulation.p;
  if (!t) return;
  out.SetSize(t->GetVIndSpan());
  out.Fill(FPoint(0, 0));
  for (DuVert const* v = t->vertList; v; v = v->next)
    if (v->index >= 0) out.data[v->index] = PlanePos(v);
}

void TriangLine::Init(TPBBox<float> const& box) {
  if (!triangulation.p) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (box.IsValid()) x0 = box.minx, y0 = box.miny, x1 = box.maxx, y1 = box.maxy;
    double const w = x1 - x0, h = y1 - y0;
    double m = 0.1 * (w > h ? w : h);
    // A box of one point (or of none) would give a frame without room inside.
    if (!(m > 0)) m = detail::PointBoxMargin(x0, y0, x1, y1);
    FPoint lo, hi;
    detail::WidenRange(x0, x1, m, lo.x, hi.x);
    detail::WidenRange(y0, y1, m, lo.y, hi.y);
    triangulation.Set(new DuPlaneTriang(lo, hi, 1), true);
    triangulation.p->epsilon = proxy;
  }
  // An attached triangulation keeps the ranks of the lines already in it.
  if (mesh != triangulation.p) AttachTriang(triangulation.p);
  lineCrossings = edgeSplits = tooClose = repeated = merged = errors = 0;
  boxSet = true;
}

void TriangLine::AddLine(aryptr<int> indices, bool closed) {
  for (int i : indices)
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(pointCount))
      throw ErrorX("TriangLine: point index out of range");
  if (indices.count == 0) return;
  if (!triangulation.p || !boxSet) {
    TPBBox<float> box;
    for (int i : indices) Extend(box, aryptr<FPoint>(pointList + i, 1));
    Init(box);
  }
  DuPlaneTriang& t = *triangulation.p;
  DuVert* prev = nullptr;
  DuVert* first = nullptr;
  DuEFace firstCorner;
  for (int i : indices) {
    FPoint const p = pointList[i];
    if (prev && CityBlock(p, PlanePos(prev)) <= proxy) {
      ++tooClose;
      LogTooClose(i, p, PlanePos(prev));
      continue;
    }
    int const index = indicesGiven ? i : nextIndex;
    DuEFace e = AddConstrained(p, index);
    bool const made = bool(e);
    if (!made) {
      e = t.hitCorner;
      if (!e) {
        ++errors;
        LogError(i);
        continue;
      }
      if (e.CornerVert() == prev) {
        ++repeated;
        continue;
      }
      ++merged;
    }
    if (made && !indicesGiven) ++nextIndex;
    DuVert* const v = e.CornerVert();
    if (prev && !GrantLink(e, prev)) LogError(i);
    prev = v;
    if (!first) {
      first = v;
      firstCorner = e;
    }
  }
  if (closed && first && prev && first != prev) {
    DuEFace const c = CornerOf(t, first, firstCorner);
    if (!c || !GrantLink(c, prev)) {
      if (!c) ++errors;
      LogError(indices[0]);
    }
  }
}

void TriangLine::AddLine(aryptr<FPoint> const& points, bool closed) {
  if (!boxSet || !triangulation.p) {
    TPBBox<float> box;
    Extend(box, points);
    Init(box);
  }
  pointList = points.data;
  pointCount = points.count;
  indicesGiven = false;
  nextIndex = VIndSpan();
  TAry<int> idx(points.count, true);
  for (int i = 0; i < points.count; ++i) idx.data[i] = i;
  AddLine(aryptr<int>(idx.data, idx.count), closed);
}

void TriangLine::AddLines(aryptr<TAry<int>> const& lines, bool closed) {
  for (TAry<int> const& line : lines)
    for (int i : line)
      if (static_cast<unsigned>(i) >= static_cast<unsigned>(pointCount))
        throw ErrorX("TriangLine: point index out of range");
  if (!boxSet || !triangulation.p) {
    TPBBox<float> box;
    for (TAry<int> const& line : lines)
      for (int i : line) Extend(box, aryptr<FPoint>(pointList + i, 1));
    Init(box);
  }
  indicesGiven = true;
  for (TAry<int> const& line : lines) AddLine(aryptr<int>(line.data, line.count), closed);
}

void TriangLine::AddLines(aryptr<TAry<FPoint>> const& lines, bool closed) {
  if (!boxSet || !triangulation.p) {
    TPBBox<float> box;
    for (TAry<FPoint> const& line : lines) Extend(box, line);
    Init(box);
  }
  for (TAry<FPoint> const& line : lines) AddLine(aryptr<FPoint>(line.data, line.count), closed);
}

void TriangLine::GetEdges(TAry<PtrTAry<DuVert>>& loops) {
  loops.Flush();
  if (!triangulation.p) return;
  FixTriang(0);
  DelPtrAry<TAry<DuEFace>> found;
  FindEdges(triangulation.p, found);
  for (TAry<DuEFace> const* loop : found) {
    PtrTAry<DuVert>* out = loops.AddNew();
    out->Reserve(loop->count);
    for (DuEFace e : *loop) out->Add(e.Face()->vert[next3(e.Tag())]);
  }
}

void TriangLine::FixTriang(int span) {
  DuPlaneTriang* const t = triangulation.p;
  if (!t) return;
  RemoveSteinerPoints(t, false);
  int const first = span < 1 ? t->GetVIndSpan() : span;
  TAry<int> split;
  BreakBowTies(t, first, split);
  if (split.count == 0) return;
  PtrTAry<DuVert> byIndex;
  t->GetIndVertList(byIndex);
  for (int i = 0; i < split.count; ++i) {
    int const from = split.data[i], to = first + i;
    if (from < byIndex.count && to < byIndex.count && byIndex.data[from] && byIndex.data[to])
      PlanePos(byIndex.data[to]) = PlanePos(byIndex.data[from]);
  }
}

int TriangLine::VIndSpan() {
  DuPlaneTriang const* t = triangulation.p;
  if (t->nVerts != m_spanVerts) {
    m_spanCache = t->GetVIndSpan();
    m_spanVerts = t->nVerts;
  }
  return m_spanCache;
}

void TriangLine::NoteNewVertex(int index) {
  // Valid only when the cache was up to date before this vertex.
  if (m_spanVerts != triangulation.p->nVerts - 1) return;
  m_spanVerts = triangulation.p->nVerts;
  if (index + 1 > m_spanCache) m_spanCache = index + 1;
}

// ---- Point insertion.

DuEFace TriangLine::AddConstrained(FPoint const& p, int index) {
  DuPlaneTriang& t = *triangulation.p;
  DuFace* const F = t.InternalFindFace(t.gopher, &p);
  if (!F) return DuEFace();
  // A point on an edge with no face across it (a border after a purge) would leave a flat face.
  for (int k = 0; k < 3; ++k) {
    DuEFace const g = F->neigh[k];
    if ((!g || Hidden(g.Face())) && Orient(F->vert[next3(k)], F->vert[prev3(k)], p) == 0)
      return DuEFace();
  }
  t.gopher = F;
  DuFace* R = nullptr;
  DuFace* L = nullptr;
  DuVert* V = nullptr;
  t.MakeRLV(&p, index, R, L, V);
  NoteNewVertex(index);
  Insert(F, L, R, V, aryptr<DuEFace>());
  PostInsert(F);
  // The point lies on an edge of F when one of the three faces is flat.
  DuFace* degenerate = nullptr;
  for (DuFace* f : {F, L, R})
    if (Orient(f->vert[0], f->vert[1], f->vert[2]) == 0) degenerate = f;
  int budget = t.nFaces;
  DuEFace const start(R, 0);
  DuEFace e = start;
  detail::WalkGuard guard;
  do {
    while (e.Slot() && t.flipTest.function(e, t.flipTest.context, &t.flipTest) != 0) {
      if (--budget < 0) throw ErrorX("TriangLine: the flips around a new point do not settle");
      if (GetLinkRank(e) == 0) {
        Flip(e);
      } else if (e.Face() == degenerate) {
        // The point lies on the constraint: split the constraint at it.
        FlipHardLink(e, true);
      } else {
        break;
      }
      if (e.Face() == degenerate) degenerate = nullptr;
    }
    e = e.ForwardCorner();
    if (!e) detail::ThrowBadSpot();
    guard.Step(e);
  } while (e != start);
  return start;
}

// ---- Threading a segment.

double TriangLine::Side(DuVert const* x) const { return -Orient(m_origin, m_target, x); }

void TriangLine::GrantEdge(DuFace* f, DuVert* a, DuVert* b) {
  for (int k = 0; k < 3; ++k) {
    DuVert* const u = f->vert[next3(k)];
    DuVert* const w = f->vert[prev3(k)];
    if (u == b && w == a) {
      IncLinkRank(DuEFace(f, k), 1);
      return;
    }
    if (u == a && w == b) {
      IncLinkRank(DuEFace(f, k), -1);
      return;
    }
  }
  ORV_ASSERT(false);
}

DuEFace TriangLine::Rotate(DuEFace e, DuVert* target) {
  DuFace* const F = e.Face();
  int const c = e.Tag();
  DuVert* const V = F->vert[c];
  if (F->vert[next3(c)] == target) {
    GrantEdge(F, V, target);
    return DuEFace(F, next3(c));
  }
  if (F->vert[prev3(c)] == target) {
    GrantEdge(F, V, target);
    return DuEFace(F, prev3(c));
  }
  m_origin = V;
  m_target = target;
  // Around V forwards from e, and backwards too when the fan is open.
  int budget = triangulation.p->nFaces;
  for (int dir = 0; dir < 2; ++dir) {
    DuEFace h = e;
    for (;;) {
      DuFace* const H = h.Face();
      int const ch = h.Tag();
      if (!Hidden(H)) {
        DuVert* const B = H->vert[next3(ch)];
        DuVert* const C = H->vert[prev3(ch)];
        if (B == target || C == target) {
          GrantEdge(H, V, target);
          return DuEFace(H, B == target ? next3(ch) : prev3(ch));
        }
        double const sb = Side(B), sc = Side(C);
        if (sb >= 0 && sc <= 0) {
          m_right = B;
          m_left = C;
          m_rightSide = sb;
          m_leftSide = sc;
          return h;
        }
      }
      if (--budget < 0) return DuEFace();
      h = dir == 0 ? h.ForwardCorner() : h.BackwardCorner();
      if (!h) break;                 // an open fan: try the other way
      if (h == e) return DuEFace();  // round the whole fan
    }
  }
  return DuEFace();
}

bool TriangLine::InternalCanFlip(DuEFace e) const {
  DuEFace const g = e.Slot();
  DuVert const* Q = g.Face()->vert[g.Tag()];
  return Orient(m_origin, m_right, Q) > 0 && Orient(m_origin, Q, m_left) > 0;
}

DuEFace TriangLine::InternalFlip(DuEFace e, DuVert* target) {
  DuFace* const F = e.Face();
  int const c = e.Tag();
  // After the flip F = (V, right, Q) and G = (Q, left, V); the new diagonal V-Q links them.
  DuVert* const Q = F->vert[prev3(c)];
  if (Q == target) {
    GrantEdge(F, m_origin, Q);
    return DuEFace(F, prev3(c));
  }
  double const sq = Side(Q);
  if (sq < 0) {
    m_left = Q;
    m_leftSide = sq;
    return e;
  }
  DuEFace const d = F->neigh[next3(c)];
  m_right = Q;
  m_rightSide = sq;
  return DuEFace(d.Face(), next3(d.Tag()));
}

DuEFace TriangLine::InsertNew(DuEFace e, FPoint const& x, float weight) {
  DuFace* const F = e.Face();
  int const c = e.Tag();
  DuEFace const g = F->neigh[c];
  DuVert* const V = F->vert[c];
  DuVert* const R = F->vert[next3(c)];
  DuVert* const L = F->vert[prev3(c)];
  DuVert* const Q = g.Face()->vert[g.Tag()];
  // Rounded to floats the crossing may miss the inside of a thin face; the four faces around
  // it are (V, R, x), (V, x, L), (Q, L, x) and (Q, x, R), each rotated to end at x.
  if (!(Orient(V, R, x) > 0 && Orient(L, V, x) > 0 && Orient(Q, L, x) > 0 && Orient(R, Q, x) > 0))
    return DuEFace();
  if (splitCB) splitCB->OnSplit(e, weight);
  DuPlaneTriang& t = *triangulation.p;
  DuFace* Rn = nullptr;
  DuFace* Ln = nullptr;
  DuVert* X = nullptr;
  t.MakeRLV(&x, nextIndex, Rn, Ln, X);
  NoteNewVertex(nextIndex);
  ++nextIndex;
  // Split F around X (one of the three faces is flat: it holds the crossed edge at corner 0),
  // then flip that edge, keeping its ranks on both halves.
  Insert(F, Ln, Rn, X, aryptr<DuEFace>());
  PostInsert(F);
  DuFace* const flat = c == 0 ? F : c == 1 ? Ln : Rn;
  int const r = GetLinkRank(DuEFace(flat, 0));
  FlipHardLink(DuEFace(flat, 0), true);
  if (r != 0) {
    ++lineCrossings;
  } else {
    ++edgeSplits;
  }
  return DuEFace(Rn, 0);
}

bool TriangLine::FlipThinFace(DuEFace g) {
  DuFace* const G = g.Face();
  int const wide = WidestCorner(G);
  DuEFace const e(G, wide);
  DuEFace const h = e.Slot();
  if (wide == g.Tag() || !h || Hidden(h.Face()) || !CanFlipNonUMF(e)) return false;
  DuVert* const W = G->vert[wide];
  DuVert* const A = G->vert[next3(wide)];
  DuVert* const B = G->vert[prev3(wide)];
  DuVert* const Y = h.Face()->vert[h.Tag()];
  if (!(Orient(W, A, Y) > 0 && Orient(W, Y, B) > 0)) return false;
  if (GetLinkRank(e) == 0) {
    Flip(e);
    return true;
  }
  // A constraint along the long edge is bent through W only when W lies within float rounding
  // of it: the face's height at W is a few units of float precision of its coordinates.
  FPoint const w = PlanePos(W), a = PlanePos(A), b = PlanePos(B);
  double const ex = double(b.x) - a.x, ey = double(b.y) - a.y;
  double const len = std::sqrt(ex * ex + ey * ey);
  double const height = std::fabs(Orient(A, B, W)) / len;
  double const scale = std::max({std::fabs(w.x), std::fabs(w.y), std::fabs(a.x), std::fabs(a.y),
                                 std::fabs(b.x), std::fabs(b.y)});
  if (!(height <= 8 * FLT_EPSILON * scale)) return false;
  FlipHardLink(e, true);
  return true;
}

bool TriangLine::GrantLink(DuEFace e, DuVert* target) {
  DuPlaneTriang& t = *triangulation.p;
  int budget = t.nFaces;
  DuEFace cur = Rotate(e, target);
  auto fail = [this] {
    ++errors;
    return false;
  };
  for (;;) {
    if (!cur) return fail();
    if (cur.CornerVert() == target) return true;
    // A walk that does not end within its bound leaves the segment incomplete: an error.
    if (--budget < 0) return fail();
    DuFace* const F = cur.Face();
    int const c = cur.Tag();
    if (m_rightSide == 0) {  // the segment runs through the right endpoint
      GrantEdge(F, m_origin, m_right);
      cur = Rotate(DuEFace(F, next3(c)), target);
      continue;
    }
    if (m_leftSide == 0) {
      GrantEdge(F, m_origin, m_left);
      cur = Rotate(DuEFace(F, prev3(c)), target);
      continue;
    }
    DuEFace const g = F->neigh[c];
    if (!g || Hidden(g.Face())) return fail();
    DuVert* const Q = g.Face()->vert[g.Tag()];
    // Where the segment crosses the edge from the right endpoint to the left one.
    FPoint const O = PlanePos(m_origin), T = PlanePos(target);
    FPoint const Rp = PlanePos(m_right), Lp = PlanePos(m_left);
    double const dx = double(T.x) - O.x, dy = double(T.y) - O.y;
    double const rx = double(Rp.x) - O.x, ry = double(Rp.y) - O.y;
    double const lx = double(Lp.x) - O.x, ly = double(Lp.y) - O.y;
    double const den = (lx - rx) * dy - (ly - ry) * dx;
    double const s = den != 0 ? (dx * ry - dy * rx) / den : 0.5;
    FPoint const X(float(O.x + rx + s * (lx - rx)), float(O.y + ry + s * (ly - ry)));
    double const dR = CityBlock(X, Rp), dL = CityBlock(X, Lp);
    bool const nearR = dR <= proxy && dR <= dL;
    bool const nearL = !nearR && dL <= proxy && dL <= dR;
    bool const canFlip = CanFlipNonUMF(cur) && InternalCanFlip(cur);
    // A crossing within the proxy of an endpoint goes through the endpoint; with a proxy of 0
    // (an exact coincidence of the rounded crossing) only when the edge cannot be flipped away.
    if ((nearR || nearL) && (proxy > 0 || !(canFlip && GetLinkRank(cur) == 0))) {
      DuVert* const W = nearR ? m_right : m_left;
      GrantEdge(F, m_origin, W);
      cur = Rotate(DuEFace(F, nearR ? next3(c) : prev3(c)), target);
      continue;
    }
    if (canFlip && GetLinkRank(cur) == 0) {
      Flip(cur);
      cur = InternalFlip(cur, target);
      continue;
    }
    double const dV = CityBlock(X, O), dQ = CityBlock(X, PlanePos(Q));
    if ((dV <= proxy || dQ <= proxy) && canFlip) {
      // The crossed line bends through the nearer of V and Q.
      FlipHardLink(cur, dV < dQ);
      cur = InternalFlip(cur, target);
      continue;
    }
    double w = s;  // clamped to the edge, 0 when not a number
    if (!(w >= 0)) w = 0;
    if (w > 1) w = 1;
    DuVert* const V = m_origin;
    DuEFace const xc = InsertNew(cur, X, float(1 - w));
    if (!xc) {
      // The rounded crossing does not fit strictly inside a thin face on one side of the edge.
      // When the quadrilateral is convex, that face's far vertex lies within rounding of the
      // crossed line, which is bent through it (moving less than the face's height). Otherwise
      // the thin face across has its widest angle at an endpoint of the edge: its long edge is
      // flipped away (a constraint along it bent through that endpoint, which lies within float
      // rounding of it), and the step is tried again.
      if (canFlip) {
        bool const viaV = !(Orient(V, m_right, X) > 0 && Orient(m_left, V, X) > 0);
        FlipHardLink(cur, viaV);
        cur = InternalFlip(cur, target);
        continue;
      }
      if (!FlipThinFace(g)) return fail();
      continue;
    }
    // The piece V - X: X's corner in the face that holds both.
    DuEFace h = xc;
    bool found = false;
    for (int k = 0; k < 4 && h && !found; ++k) {
      DuFace* const H = h.Face();
      found = H->vert[next3(h.Tag())] == V || H->vert[prev3(h.Tag())] == V;
      if (!found) h = h.ForwardCorner();
    }
    if (!found) return fail();
    GrantEdge(h.Face(), V, h.CornerVert());
    cur = Rotate(h, target);
  }
}

}  // namespace orv
