// Range-scan clean-up: bad-face marking, clusters of marked and unmarked faces, their filtering,
// and the drivers on meshes and on raw scan points.
#include <orv/meshproc/scanclean.h>

#include <orv/core/errorx.h>
#include <orv/core/sort.h>
#include <orv/core/textfuncs.h>
#include <orv/geometry/numeric.h>
#include <orv/geometry/triangle.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/meshquery.h>
#include <orv/mesh/navigation.h>
#include "scan_util.h"
#include "../mesh/scoped_marks.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <istream>
#include <ostream>

namespace orv {

namespace {

constexpr float kPi = 3.1415927f;

// All bits of mask must be set. With a mask of one bit this is the exact opposite of the test
// (flags & m) == 0 used when unmarked clusters grow; with more bits a face could pass neither.
bool Carries(DuFace const* f, uint32_t mask) { return (f->flags & mask) == mask; }

// One number token after white space: the characters a real or an int may be written with.
// False (failbit set) when there is none or it is too long to be a number.
bool ReadToken(std::istream& is, char* buf, int size) {
  std::istream::sentry ok(is);  // skips white space
  if (!ok) return false;
  int n = 0;
  for (;;) {
    // Peeking leaves the character that ends the token in the stream. In "1,2" the first read
    // yields "1", and the next one meets the comma, collects nothing and fails.
    int const c = is.peek();
    if (c == std::char_traits<char>::eof()) {
      // A number may end right at the end of the input, so failbit is dropped and the token kept;
      // if nothing was collected, the n == 0 test below sets it again.
      is.clear(is.rdstate() & ~std::ios::failbit);
      break;
    }
    bool const part = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '+' || c == '-' || c == '.' || c == '#';
    if (!part) break;
    // One place is reserved for the terminating zero: a buffer of 64 takes 63 characters, and the
    // next one fails the read.
    if (n + 1 >= size) {
      is.setstate(std::ios::failbit);
      return false;
    }
    buf[n++] = static_cast<char>(is.get());
  }
  buf[n] = '\0';
  if (n == 0) {
    is.setstate(std::ios::failbit);
    return false;
  }
  return true;
}

// On a stream that has already failed, or on text that is no number, out keeps its old value.
void ReadFloat(std::istream& is, float& out) {
  if (!is) return;
  char buf[64];
  double v;
  if (!ReadToken(is, buf, sizeof buf) || !ParseDouble(buf, v)) {
    is.setstate(std::ios::failbit);
    return;
  }
  // An infinity passes through as it is. A finite value beyond float range, such as 1e39, is
  // clamped and also sets failbit, because converting it directly would be undefined.
  if (!std::isinf(v) && (v > FLT_MAX || v < -FLT_MAX)) {
    out = v > 0 ? FLT_MAX : -FLT_MAX;
    is.setstate(std::ios::failbit);
    return;
  }
  out = static_cast<float>(v);
}

void ReadInt(std::istream& is, int& out) {
  if (!is) return;
  char buf[64];
  if (!ReadToken(is, buf, sizeof buf)) return;
  char const* p = buf;
  bool const neg = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') {
    is.setstate(std::ios::failbit);
    return;
  }
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Stopping here keeps v from overflowing on long digit strings. The loop ends on a digit, so
    // the test for the terminator below rejects the number.
    if (v > 2147483648LL) break;
  }
  // The negative range reaches one further: -2147483648 is accepted, 2147483648 is not. Trailing
  // characters fail too, as in "1.5", where p stops at the point.
  if (*p != '\0' || (neg ? v > 2147483648LL : v > 2147483647LL)) {
    is.setstate(std::ios::failbit);
    return;
  }
  out = static_cast<int>(neg ? -v : v);
}

// Breadth-first growth of a cluster: faces reachable from the entries of out from position
// `from` on, through non-null links, that `joins` accepts; `joins` marks what it accepts.
template <class Joins>
void GrowCluster(PtrTAry<DuFace>& out, int from, Joins joins) {
  // The output array doubles as the queue, so its count is read afresh on each turn while faces
  // are appended. Entries already in it must have been marked by the caller, or they would be
  // added a second time through a neighbour.
  for (int i = from; i < out.count; ++i) {
    DuFace* const f = out.data[i];
    for (int k = 0; k < 3; ++k) {
      DuFace* const g = f->neigh[k].Face();
      if (g && joins(g)) out.Add(g);
    }
  }
}

bool HasNegativeVertex(DuFace const* f) {
  return f->vert[0]->index < 0 || f->vert[1]->index < 0 || f->vert[2]->index < 0;
}

// Tests the upper bound only; negative indices pass and are left to HasNegativeVertex.
// MarkBadFaces calls it before touching a flag, so a throw from here leaves the marks as they
// were.
void CheckCoordinates(DuTriang* mesh, aryptr<FVector> coords, char const* what) {
  for (DuFace* f = mesh->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k)
      if (f->vert[k]->index >= coords.count)
        throw ErrorX(cstring(what) << ": vertex index outside the coordinates");
}

void RunClusterFilter(DuTriang* mesh, int mask, Filt3D const& filter) {
  DelPtrAry<PtrTAry<DuFace>> bad, good;
  PtrTAry<DuFace> work;
  Clusterize(mesh, mask, bad, good, work);
  FilterClusters(mask, bad, good, filter);
}

}  // namespace

// ---- Text form.

cstring& operator<<(cstring& s, Filt3D const& f) {
  // cstring's number forms are "%g" and "%d" in the "C" locale.
  return s << f.maxEdge << ' ' << f.maxDepthSpan << ' ' << f.badViewFraction << ' '
           << f.minClusterFraction << ' ' << f.maxClusters << ' ' << f.minAngleSum << ' '
           << f.forgiveFraction << '\n';
}

// Formatting through cstring and writing the raw characters keeps the stream's precision, width
// and locale out of the result.
std::ostream& operator<<(std::ostream& os, Filt3D const& f) {
  cstring text;
  text << f;
  return os.write(text.GetChars(), text.GetLength());
}

// The order must match operator<<. After a field fails, the later reads return at once: fields
// before it hold new values, those after it their old ones.
std::istream& operator>>(std::istream& is, Filt3D& f) {
  ReadFloat(is, f.maxEdge);
  ReadFloat(is, f.maxDepthSpan);
  ReadFloat(is, f.badViewFraction);
  ReadFloat(is, f.minClusterFraction);
  ReadInt(is, f.maxClusters);
  ReadFloat(is, f.minAngleSum);
  ReadFloat(is, f.forgiveFraction);
  return is;
}

// ---- Marking.

int MarkBadViewFaces(DuTrans* mesh, TAry<FVector>& /*coordinates*/, int mask,
                     Filt3D const& filter) {
  PtrTAry<DuFace> faces;
  mesh->GetFaceList(faces, false);
  TAry<float> ratio(faces.count);
  aryptr<FVector> const p = mesh->coords;
  aryptr<FPoint> const t = mesh->tcs;
  for (DuFace* F : faces) {
    // FLT_MAX stands for "no ratio" and sorts behind the real ratios, which is what lets the
    // marking loop stop at the first one.
    float r = FLT_MAX;
    int const part = mesh->GetFacePart(F);
    if (part >= 0 && part < mesh->parts.count && mesh->parts.data[part].texture) {
      int ti[3], vi[3];
      bool ok = true;
      for (int k = 0; k < 3; ++k) {
        vi[k] = F->vert[k]->index;
        ti[k] = vi[k];
        // Without separate texture indices, a corner uses its vertex index for the texture
        // coordinate as well.
        if (mesh->tcIdx.count != 0) {
          ok = ok && F->index >= 0 && F->index < mesh->tcIdx.count;
          if (ok) ti[k] = mesh->tcIdx.data[F->index][k];
        }
        ok = ok && vi[k] >= 0 && vi[k] < p.count && ti[k] >= 0 && ti[k] < t.count;
      }
      if (ok) {
        double const area = Area(p.data[vi[0]], p.data[vi[1]], p.data[vi[2]]);
        FPoint const t0 = t.data[ti[0]], t1 = t.data[ti[1]], t2 = t.data[ti[2]];
        // Twice the signed texture area: (0,0), (1,0), (0,1) gives 1, and swapping two corners
        // gives -1. With a surface area of 2 the ratios are 0.25 and -0.25, so faces mirrored in
        // the texture sort before the strongly foreshortened ones.
        double const tex = (double(t2.y) - t0.y) * (double(t1.x) - t0.x) -
                           (double(t1.y) - t0.y) * (double(t2.x) - t0.x);
        if (area != 0) r = static_cast<float>(tex * 0.5 / area);
      }
    }
    ratio.qAdd(r);
  }
  CoSort(ratio, faces);
  int n = SaturateToInt(double(faces.count) * filter.badViewFraction);
  if (n <= 0) return 0;
  if (n > faces.count) n = faces.count;
  // Faces without a ratio (untextured, degenerate) are never bad views, even when the fraction
  // reaches them.
  uint32_t const m = static_cast<uint32_t>(mask);
  int marked = 0;
  // Marks are only added here; a face that carried the mask before keeps it.
  for (; marked < n && ratio.data[marked] != FLT_MAX; ++marked) faces.data[marked]->flags |= m;
  return marked;
}

// The first pass judges single faces by edge length and depth, while it sums the angles at the
// vertices and flags border vertices. The second pass needs both results complete before it can
// mark the fans around spikes. The return value counts faces marked by either pass.
int MarkBadFaces(DuTriang* mesh, TAry<FVector>& coordinates, int mask, Filt3D const& filter) {
  CheckCoordinates(mesh, coordinates, "MarkBadFaces");
  Filt3D const f = filter;
  uint32_t const m = static_cast<uint32_t>(mask);
  double const maxEdgeSqr = f.maxEdge > 0 ? double(f.maxEdge) * f.maxEdge : 0.0;
  bool const spikes = f.minAngleSum > 0;
  TAry<float> angleSum;
  if (spikes) {
    angleSum.SetSize(mesh->GetVIndSpan());
    angleSum.Fill(0.0f);
  }
  FVector const* const p = coordinates.data;
  int marked = 0;
  for (DuFace* F = mesh->faceList; F; F = F->next) {
    // A negative index cannot be looked up in the coordinates, so the face is marked unseen. Its
    // other vertices count as border, which keeps them out of the spike test.
    if (HasNegativeVertex(F)) {
      F->flags |= m;
      ++marked;
      for (int k = 0; k < 3; ++k)
        if (F->vert[k]->index >= 0) F->vert[k]->flags |= kDuEdgeFlag;
      continue;
    }
    int const i0 = F->vert[0]->index, i1 = F->vert[1]->index, i2 = F->vert[2]->index;
    FVector const& p0 = p[i0];
    FVector const& p1 = p[i1];
    FVector const& p2 = p[i2];
    FVector const e1 = p1 - p0, e2 = p2 - p0;
    if (spikes) {
      FVector const n = e1.Cross(e2);
      double const nn = n.Sqr();
      if (nn != 0) {
        // The cross product's length serves as the sine term at both corners, with the dot product
        // of the two edges there as the cosine term. For a right angle at p0 between unit legs, s
        // is 1 and the angles come out as pi/2, pi/4 and the remaining pi/4. Degenerate faces add
        // nothing.
        float const s = static_cast<float>(std::sqrt(nn));
        float a0 = FastAtan2(s, static_cast<float>(e1.Dot(e2)));
        float a1 = FastAtan2(s, static_cast<float>(e1.Dot(p1 - p2)));
        if (a0 < 0) a0 += kPi;
        if (a1 < 0) a1 += kPi;
        angleSum.data[i0] += a0;
        angleSum.data[i1] += a1;
        angleSum.data[i2] += kPi - a0 - a1;
      }
    }
    bool bad = false;
    if (f.maxEdge > 0 &&
        (e1.Sqr() > maxEdgeSqr || (p2 - p1).Sqr() > maxEdgeSqr || e2.Sqr() > maxEdgeSqr)) {
      bad = true;
    } else if (f.maxDepthSpan > 0) {
      float const lo = std::min(p0.z, std::min(p1.z, p2.z));
      float const hi = std::max(p0.z, std::max(p1.z, p2.z));
      bad = hi - lo > f.maxDepthSpan;
    }
    if (bad) {
      F->flags |= m;
      ++marked;
    } else {
      // Clearing the mask drops marks from earlier runs, so the result depends on the current
      // filter alone.
      F->flags &= ~m;
    }
    for (int k = 0; k < 3; ++k) {
      DuEFace const e(F, k);
      // An edge without a mutual neighbour makes both its end vertices border vertices. Their fans
      // are open and their angle sums naturally small, so they must not be taken for spikes.
      if (!e.Slot() || !e.IsMutual()) {
        F->vert[next3(k)]->flags |= kDuEdgeFlag;
        F->vert[prev3(k)]->flags |= kDuEdgeFlag;
      }
    }
  }
  if (!spikes) return marked;

  // One spot handle per vertex index; a corner whose predecessor side is a border wins, so that
  // the fan walk of an open fan starts at its first corner.
  TAry<DuEFace> start;
  start.SetSize(mesh->GetVIndSpan());
  for (DuFace* F = mesh->faceList; F; F = F->next) {
    if (HasNegativeVertex(F)) continue;
    for (int k = 0; k < 3; ++k) {
      int const j = prev3(k);
      DuEFace& s = start.data[F->vert[k]->index];
      if (!s || !F->neigh[j]) s = DuEFace(F, j);
    }
  }
  for (DuVert* v = mesh->vertList; v; v = v->next) {
    // A flat interior vertex sums to about 6.28 radians, a sharp tip to much less. A vertex
    // without faces has sum 0 and gets past this test, but its empty start handle stops it below.
    if (v->index < 0 || (v->flags & kDuEdgeFlag) || !(angleSum.data[v->index] < f.minAngleSum))
      continue;
    DuEFace const s = start.data[v->index];
    if (!s) continue;
    spot_iterator it;
    it.Reset(s.SpotToCorner(), 0);
    do {
      DuFace* const G = it.current.Face();
      // Neighbouring spikes share faces, and the first pass may have marked some already; the test
      // keeps them from being counted twice.
      if (!Carries(G, m)) {
        G->flags |= m;
        ++marked;
      }
    } while (it.Advance());
  }
  return marked;
}

// ---- Clusters.

void Clusterize(DuTriang* mesh, int mask, DelPtrAry<PtrTAry<DuFace>>& bad,
                DelPtrAry<PtrTAry<DuFace>>& good, PtrTAry<DuFace>& work) {
  bad.Flush();
  good.Flush();
  work.Flush();
  uint32_t const m = static_cast<uint32_t>(mask);
  detail::ClearedFaceFlag seen(mesh, 1);
  auto take = [&seen](DuFace* g) { return detail::SetOnce(g->flags, seen.Bits()); };

  // The frame and the marked faces that touch it belong to no cluster.
  for (DuFace* F = mesh->faceList; F; F = F->next) {
    // Taking these faces first keeps marked faces connected to the frame out of the bad clusters,
    // where FilterClusters could otherwise forgive them and clear their marks.
    if (!HasNegativeVertex(F) || !take(F)) continue;
    int const from = work.count;
    work.Add(F);
    GrowCluster(work, from, [&](DuFace* g) { return Carries(g, m) && take(g); });
  }
  for (DuFace* F = mesh->faceList; F; F = F->next) {
    if (!take(F)) continue;
    bool const isBad = Carries(F, m);
    DelPtrAry<PtrTAry<DuFace>>& list = isBad ? bad : good;
    list.Add(new PtrTAry<DuFace>());
    PtrTAry<DuFace>& cluster = *list.data[list.count - 1];
    cluster.Add(F);
    if (isBad) {
      // The mark is tested before take, so a face of the other kind stays unseen and can still
      // start or join its own cluster.
      GrowCluster(cluster, 0, [&](DuFace* g) { return Carries(g, m) && take(g); });
    } else {
      GrowCluster(cluster, 0, [&](DuFace* g) { return (g->flags & m) == 0 && take(g); });
    }
  }
}

// Both limits are fractions of the unmarked faces counted on entry. The cluster lists are not
// updated, so afterwards they describe the division before the marks changed.
void FilterClusters(int mask, DelPtrAry<PtrTAry<DuFace>>& bad, DelPtrAry<PtrTAry<DuFace>>& good,
                    Filt3D const& filter) {
  uint32_t const m = static_cast<uint32_t>(mask);
  int64_t total = 0;
  for (PtrTAry<DuFace>* c : good) total += c->count;
  // Stability leaves clusters of equal size in the order they were found, which makes the cut at
  // maxClusters repeatable.
  std::stable_sort(
      good.begin(), good.end(),
      [](PtrTAry<DuFace> const* a, PtrTAry<DuFace> const* b) { return a->count > b->count; });
  int const threshold = SaturateToInt(double(total) * filter.minClusterFraction);
  for (int r = 0; r < good.count; ++r) {
    PtrTAry<DuFace> const& c = *good.data[r];
    // With good clusters of 900, 80 and 20 faces and a fraction of 0.05, the threshold is 50: the
    // first two stay and the third is marked. With maxClusters 1 only the first stays.
    bool const kept = (filter.maxClusters <= 0 || r < filter.maxClusters) && c.count > threshold;
    if (!kept)
      for (DuFace* f : c) f->flags |= m;
  }
  int const forgive = SaturateToInt(double(total) * filter.forgiveFraction);
  for (PtrTAry<DuFace> const* c : bad)
    if (c->count >= 1 && c->count <= forgive)
      for (DuFace* f : *c) f->flags &= ~m;
}

// ---- Drivers.

void RemSpikes(DuTriang* mesh, TAry<FVector>& coordinates, Filt3D const& filter, int mask) {
  MarkBadFaces(mesh, coordinates, mask, filter);
  RunClusterFilter(mesh, mask, filter);
}

void PurgeTriang(DuTriang* mesh, TAry<FVector>& coordinates, Filt3D const& filter) {
  detail::ClearedFaceFlag bit(mesh, 1);
  MarkBadFaces(mesh, coordinates, bit.mask, filter);
  RunClusterFilter(mesh, bit.mask, filter);
  // The second run clusters afresh from the changed marks: forgiven faces may now join good
  // clusters into a larger one, and dropped clusters may merge with bad ones, which alters sizes
  // and ranks.
  RunClusterFilter(mesh, bit.mask, filter);
  // Frame faces are in no cluster, so their marks survive the filtering and they are deleted here
  // too. Vertices left without faces go afterwards.
  mesh->ExpungeFaces(bit.mask, DuTriang::kExpungeDelete | DuTriang::kExpungeCutLinks, nullptr,
                     nullptr);
  RemoveLoneVerts(mesh, nullptr);
}

int MarkSmallClusters(DuTriang* mesh, PtrTAry<DuFace>& out, int mask, int size) {
  int limit;
  if (size > 0) {
    // A positive size is a percentage of the face count, rounded: 1 on 250 faces gives 2.5 + 0.5,
    // a limit of 3.
    limit = SaturateToInt(double(mesh->nFaces) * size * 0.01 + 0.5);
  } else {
    // Zero or a negative size gives the limit as a face count, so 0 selects nothing. INT_MIN has
    // no positive counterpart in int and needs its own case.
    limit = size == INT_MIN ? INT_MAX : -size;
  }
  {
    detail::ClearedFaceFlag seen(mesh, 1);
    PtrTAry<DuFace> work;
    for (DuFace* F = mesh->faceList; F; F = F->next) {
      if (F->flags & seen.Bits()) continue;
      work.Flush();
      // Mask 0 with value 0 accepts any flags, so clusters here are whole connected pieces of the
      // mesh, whatever marks they carry.
      GetCluster(F, seen.mask, 0, 0, work);
      if (work.count <= limit)
        for (DuFace* g : work) out.Add(g);
    }
  }
  uint32_t const m = static_cast<uint32_t>(mask);
  // The array is not emptied on entry, so faces the caller had already put in it are marked and
  // counted as well.
  for (DuFace* f : out) f->flags |= m;
  return out.count;
}

void GetCluster(DuFace* start, int flag, PtrTAry<DuFace>& out) {
  GetCluster(start, flag, 0, 0, out);
}

// The start face is added without testing its flags. Growth begins at the old end of out, so
// earlier entries are not expanded, and flag stays set on the collected faces, which lets a caller
// skip them in later calls.
void GetCluster(DuFace* start, int flag, int mask, int value, PtrTAry<DuFace>& out) {
  uint32_t const fl = static_cast<uint32_t>(flag), m = static_cast<uint32_t>(mask),
                 val = static_cast<uint32_t>(value);
  int const from = out.count;
  out.Add(start);
  start->flags |= fl;
  GrowCluster(out, from, [&](DuFace* g) {
    if ((g->flags & fl) != 0 || (g->flags & m) != val) return false;
    g->flags |= fl;
    return true;
  });
}

}  // namespace orv
