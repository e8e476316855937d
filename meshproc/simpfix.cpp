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

#include <cfloat>
#include <cmath>
#include <memory>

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

// Triangulates polygon i into side.triangles, its new vertices appended to the coordinates.
// False when the polygon has no plane.
bool TriangulatePolygon(DuTrans& object, SimpSideLists& side, int i, PolygonScratch& s) {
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
  if (n == 0) return true;

  PlaneProjector projector;
  if (!projector.Project(s.points, s.plane)) return false;
  std::unique_ptr<DuPlaneTriang> t;
  {
    TriangLine lines(nullptr, 0);
    lines.SetPList(s.plane, -1);
    lines.AddLines(polygon, true);
    lines.Purge(TriangWithLinkRank::kEvenOdd);
    t.reset(lines.DetachTriang(&s.positions));
  }
  if (!t) return true;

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
  return true;
}

void AddMissingVertices(DuTrans& object) {
  TAry<char> has(object.coords.count, true, 0);
  for (DuVert const* v = object.vertList; v != nullptr; v = v->next)
    if (v->index >= 0 && v->index < has.count) has[v->index] = 1;
  for (int i = object.coords.count - 1; i >= 0; --i)
    if (has[i] == 0) object.AddNewVert(0, i);
}

void ReportSkippedPolygon(int i) {
  cstring text = FormatMsg("Planar polygon %1 has no plane; skipped", i);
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
      for (int i = 0; i < side.polygons.count; ++i)
        if (!TriangulatePolygon(object, side, i, s)) ReportSkippedPolygon(i);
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
