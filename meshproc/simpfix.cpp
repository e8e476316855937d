// The end of a simp object: height fields triangulated in the plane, planar polygons projected
// to their planes and triangulated with the even-odd rule, faces built from every triangle, the
// arrays repaired and the object moved into a new compacted heap object.
#include "simpobject.h"

#include <orv/core/errorx.h>
#include <orv/core/pathutil.h>
#include <orv/core/warnings.h>
#include <orv/geometry/fitting.h>
#include <orv/mesh/meshquery.h>
#include <orv/meshproc/delaunay.h>
#include <orv/meshproc/fixarrays.h>
#include <orv/meshproc/shrink.h>
#include <orv/meshproc/triangline.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace orv::detail {

namespace {

// Default entries for faces that the file gives no value, as the property edits make them.
constexpr int kDefaultSmoothId = 1;
FVector const kDefaultFaceColor(0.8f, 0.8f, 0.8f);

// Brings a per-face array to n entries (padding with value, or cutting), so that what is
// appended next lines up with the faces that follow.
template <class T>
void FitTo(TAry<T>& a, int n, T const& value) {
  if (a.count > n) a.SetCount(n);
  while (a.count < n) a.Add(value);
}

// True when every index of every polygon names one of the n vertices.
bool IndicesInRange(SimpPolygonList const& polygons, int n) {
  for (SimpPolygon const& polygon : polygons)
    for (TAry<int> const& loop : polygon)
      for (int v : loop)
        if (v < 0 || v >= n) return false;
  return true;
}

// Per-polygon work space, reused from one polygon to the next.
struct PolygonScratch {
  TAry<int> map;           // object vertex -> local number, -1 when not in the polygon
  TAry<int> local;         // local number -> object vertex (G)
  TAry<FVector> points;    // local number -> position (P)
  TAry<FPoint> plane;      // local number -> position in the polygon's plane (Q)
  TAry<FPoint> positions;  // the triangulation's vertex positions by index
};

// Crossings of loops cost a new vertex and a few faces each, and n segments can cross about n^2
// / 2 times: a small hostile file could ask for billions. An object's polygons may make at most
// kBaseCrossings crossings plus kCrossingsPerSegment for each of their segments; a polygon that
// would go beyond what is left is skipped with a warning.
constexpr int64_t kBaseCrossings = 100000;
constexpr int64_t kCrossingsPerSegment = 4;

double Cross(FPoint const& o, FPoint const& a, FPoint const& b) {
  return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

// True when the segments ab and cd cross at a point inside both (touching does not count).
bool SegmentsCross(FPoint const& a, FPoint const& b, FPoint const& c, FPoint const& d) {
  double const c1 = Cross(a, b, c), c2 = Cross(a, b, d);
  double const c3 = Cross(c, d, a), c4 = Cross(c, d, b);
  return ((c1 > 0 && c2 < 0) || (c1 < 0 && c2 > 0)) && ((c3 > 0 && c4 < 0) || (c3 < 0 && c4 > 0));
}

// The crossings between the polygon's segments, counted up to just past limit (an estimate: a
// crossing on the border of two cells may be missed by rounding); also past limit when the
// pairs to test alone would take too long. The segments are bucketed in a grid of about one
// cell per segment, so polygons with few crossings cost about linear time.
int64_t CountCrossings(SimpPolygon const& polygon, TAry<FPoint> const& q, int64_t limit) {
  struct Seg {
    int a, b;
  };
  std::vector<Seg> segs;
  for (TAry<int> const& loop : polygon)
    for (int j = 0; loop.count > 1 && j < loop.count; ++j) {
      int const a = loop[j], b = loop[j + 1 < loop.count ? j + 1 : 0];
      if (a != b) segs.push_back({a, b});
    }
  if (segs.size() < 2) return 0;
  float x0 = q[0].x, y0 = q[0].y, x1 = x0, y1 = y0;
  for (FPoint const& p : q) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  int const n = std::clamp(static_cast<int>(std::sqrt(double(segs.size()))), 1, 1024);
  double const w = std::max(double(x1) - x0, 1e-30), h = std::max(double(y1) - y0, 1e-30);
  // Cell numbers of coordinates, also for points that are not finite (cell 0 then).
  auto toCell = [n](double t) { return t >= 1 ? n - 1 : t > 0 ? static_cast<int>(t * n) : 0; };
  auto cellX = [&](double x) { return toCell((x - x0) / w); };
  auto cellY = [&](double y) { return toCell((y - y0) / h); };
  // Each segment goes into the cells of its box, row by row only over the columns that the
  // segment's own x range in that row covers, so a long diagonal takes about 2n cells, not n^2.
  std::vector<std::vector<int>> cells(static_cast<size_t>(n) * n);
  int64_t const maxWork = 64 * (limit + static_cast<int64_t>(segs.size()));
  int64_t work = 0;
  for (size_t k = 0; k < segs.size(); ++k) {
    FPoint const a = q[segs[k].a], b = q[segs[k].b];
    int const r0 = cellY(std::min(a.y, b.y)), r1 = cellY(std::max(a.y, b.y));
    for (int r = r0; r <= r1; ++r) {
      // The part of the segment inside row r: its x range there.
      double lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
      if (a.y != b.y) {
        double const ya = y0 + h * r / n, yb = y0 + h * (r + 1) / n;
        double const ta = (ya - a.y) / (double(b.y) - a.y), tb = (yb - a.y) / (double(b.y) - a.y);
        double const xa = a.x + std::clamp(ta, 0.0, 1.0) * (double(b.x) - a.x);
        double const xb = a.x + std::clamp(tb, 0.0, 1.0) * (double(b.x) - a.x);
        lo = std::min(xa, xb), hi = std::max(xa, xb);
      }
      for (int c = cellX(lo), c1 = cellX(hi); c <= c1; ++c) {
        cells[static_cast<size_t>(r) * n + c].push_back(static_cast<int>(k));
        if (++work > maxWork) return limit + 1;
      }
    }
  }
  int64_t count = 0;
  for (std::vector<int> const& cell : cells)
    for (size_t i = 0; i < cell.size(); ++i)
      for (size_t j = i + 1; j < cell.size(); ++j) {
        if (++work > maxWork) return limit + 1;
        Seg const& s = segs[static_cast<size_t>(cell[i])];
        Seg const& t = segs[static_cast<size_t>(cell[j])];
        if (!SegmentsCross(q[s.a], q[s.b], q[t.a], q[t.b])) continue;
        // Counted in the cell of the crossing point only, so that a pair that shares several
        // cells counts once.
        FPoint const a = q[s.a], b = q[s.b], d = q[t.a];
        double const u = Cross(d, q[t.b], a) / (Cross(d, q[t.b], a) - Cross(d, q[t.b], b));
        double const x = a.x + u * (double(b.x) - a.x), y = a.y + u * (double(b.y) - a.y);
        if (&cells[static_cast<size_t>(cellY(y)) * n + cellX(x)] == &cell && ++count > limit)
          return count;
      }
  return count;
}

int SegmentCount(SimpPolygonList const& polygons) {
  int64_t n = 0;
  for (SimpPolygon const& polygon : polygons)
    for (TAry<int> const& loop : polygon) n += loop.count > 1 ? loop.count : 0;
  return static_cast<int>(std::min<int64_t>(n, INT32_MAX));
}

enum class PolygonResult { kDone, kNoPlane, kTooManyCrossings };

// Triangulates polygon i into side.triangles, its new vertices appended to the coordinates,
// taking its crossings from budget.
PolygonResult TriangulatePolygon(DuTrans& object, SimpSideLists& side, int i, PolygonScratch& s,
                                 int64_t& budget) {
  SimpPolygon& polygon = side.polygons[i];
  s.local.Flush();
  s.points.Flush();
  for (TAry<int>& loop : polygon) {
    for (int& v : loop) {
      if (s.map[v] < 0) {
        s.map[v] = s.local.count;
        s.points.Add(object.coords[v]);
        s.local.Add(v);
      }
      v = s.map[v];
    }
  }
  for (int v : s.local) s.map[v] = -1;
  int const n = s.local.count;
  if (n == 0) return PolygonResult::kDone;

  PlaneProjector projector;
  if (!projector.Project(s.points, s.plane)) return PolygonResult::kNoPlane;
  int64_t const crossings = CountCrossings(polygon, s.plane, budget);
  if (crossings > budget) return PolygonResult::kTooManyCrossings;
  budget -= crossings;
  std::unique_ptr<DuPlaneTriang> t;
  {
    TriangLine lines(nullptr, 0);
    lines.SetPList(s.plane, -1);
    lines.AddLines(polygon, true);
    lines.Purge(TriangWithLinkRank::kEvenOdd);
    t.reset(lines.DetachTriang(&s.positions));
  }
  if (!t) return PolygonResult::kDone;

  // Vertices n and above are crossings of the loops: new object vertices from base + n on.
  int const span = t->GetVIndSpan();
  int const base = object.coords.count - n;
  if (base + span > object.coords.count) {
    int const old = object.coords.count;
    object.coords.SetSize(base + span);
    for (int k = old - base; k < span; ++k) {
      FPoint const q = k < s.positions.count ? s.positions[k] : FPoint(0, 0);
      object.coords[base + k] = projector.origin + projector.frame.Tod(FVector(q.x, q.y, 0));
    }
  }

  int const first = side.triangles.count;
  for (DuFace* f = t->faceList; f != nullptr; f = f->next) {
    int idx[3];
    bool ok = true;
    for (int c = 0; c < 3; ++c) {
      int const k = f->vert[c]->index;
      ok = ok && k >= 0;
      idx[c] = k < n ? s.local[k] : base + k;
    }
    if (ok) side.triangles.Add(IVector(idx[0], idx[1], idx[2]));
  }
  int const faces = side.triangles.count - first;
  if (i < side.polygonSmooth.count) {
    FitTo(object.smoothIds, first, kDefaultSmoothId);
    for (int k = 0; k < faces; ++k) object.smoothIds.Add(static_cast<int>(side.polygonSmooth[i]));
  }
  if (i < side.polygonColors.count) {
    FitTo(object.faceColors, first, kDefaultFaceColor);
    uint32_t const c = static_cast<uint32_t>(side.polygonColors[i]);
    FVector const color(float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                        float((c >> 16) & 0xFF) / 255.0f);
    for (int k = 0; k < faces; ++k) object.faceColors.Add(color);
  }
  return PolygonResult::kDone;
}

void AddMissingVertices(DuTrans& object) {
  TAry<char> has(object.coords.count, true, 0);
  for (DuVert const* v = object.vertList; v != nullptr; v = v->next)
    if (v->index >= 0 && v->index < has.count) has[v->index] = 1;
  for (int i = object.coords.count - 1; i >= 0; --i)
    if (has[i] == 0) object.AddNewVert(0, i);
}

void ReportSkippedPolygon(int i, PolygonResult why) {
  if (why == PolygonResult::kDone) return;
  cstring text =
      why == PolygonResult::kNoPlane
          ? FormatMsg("Planar polygon %1 has no plane; skipped", i)
          : FormatMsg("Planar polygon %1 has too many crossings of its loops; skipped", i);
  AddWarning(text, true);
}

}  // namespace

void TriangulateHeightField(DuTrans& object, bool orthogonal) {
  if (object.tcs.count != 0) return;
  // Vertices whose plane point is not finite (a central projection of a point at z = 0, say)
  // take part in no face: the triangulation gets the others, renumbered back afterwards.
  TAry<FPoint> points;
  TAry<int> vertexOf;
  for (int i = 0; i < object.coords.count; ++i) {
    FVector const p = object.coords[i];
    FPoint q(p.x, p.y);
    if (!orthogonal) {
      float const w = 1.0f / (p.z + std::copysign(FLT_MIN, p.z));
      q = FPoint(p.x * w, p.y * w);
    }
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    points.Add(q);
    vertexOf.Add(i);
  }
  std::unique_ptr<DuPlaneTriang> t(TriangulatePoints(points));
  RemoveSteinerPoints(t.get(), false);
  for (DuVert* v = t->vertList; v != nullptr; v = v->next)
    if (v->index >= 0) v->index = vertexOf[v->index];
  // Faces made by point insertion have no index yet; the arrays need one.
  t->SetFIndsToOrder(true);
  object.DuTriang::Set(*t);
  object.MakeUMF();
  object.TopologyChanged(nullptr);
}

DuTrans* CompleteSimpObject(DuTrans& object, SimpSideLists& side, SimpReaderCB* cb) {
  if (object.nFaces == 0) {
    if (side.polygons.count != 0) {
      if (!IndicesInRange(side.polygons, object.coords.count)) {
        if (cb != nullptr) {
          cstring text("Stream error; Last block: ");
          text << side.polygonLine;
          cb->Message(text);
        }
        return nullptr;
      }
      PolygonScratch s;
      s.map.SetSize(object.coords.count);
      s.map.Fill(-1);
      int64_t budget = kBaseCrossings + kCrossingsPerSegment * SegmentCount(side.polygons);
      for (int i = 0; i < side.polygons.count; ++i)
        ReportSkippedPolygon(i, TriangulatePolygon(object, side, i, s, budget));
    }
    object.AddFaces(side.triangles);
  }
  // Point, line and segment sets are their coordinates: each gets a vertex record, so that the
  // repairs, which fit the coordinates to the vertex records, keep them.
  if (!object.IsTriang()) AddMissingVertices(object);
  // FixBadParts may take textures away; the second FixArrays then frees the texture
  // coordinates and triples that no textured part uses any more.
  FixArrays(&object, true);
  DuTrans* one = &object;
  FixBadParts(aryptr<DuTrans*>(&one, 1), true);
  FixArrays(&object, true);
  auto result = std::make_unique<DuTrans>();
  result->Swap(object);
  DuShrink shrink(result.get());
  return result.release();
}

}  // namespace orv::detail
