// Test support for the scan clean-up and erosion tests: triangulated height fields ("scans") over
// a known surface, with coordinates by vertex index, and a few helpers to look at the result.
//
//   orv::test::Scan s(orv::test::HeightGrid(8, 8, [](float x, float y) { return 0.1f * x; }));
//   s.coords[27].z += 5;                      // a spike at vertex 27
//   orv::PurgeTriang(&s.mesh, s.coords, filter);
//   EXPECT_FALSE(s.HasVertex(27));
#ifndef ORV_TESTS_MESHPROC_SCAN_MESHES_H
#define ORV_TESTS_MESHPROC_SCAN_MESHES_H

#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>

#include "support/meshes.h"

#include <functional>
#include <set>
#include <vector>

namespace orv::test {

// The grid of n x m quads (two faces each, Grid's layout) with z = height(x, y) at every vertex;
// vertex (x, y) has the index y (n + 1) + x.
inline TestMesh HeightGrid(int n, int m, std::function<float(float, float)> const& height) {
  TestMesh g = Grid(n, m);
  for (FVector& p : g.points) p.z = height(p.x, p.y);
  g.name = "height grid";
  return g;
}

// A mesh linked by LinkTriples (manifold form) with its coordinates.
struct Scan {
  DuTriang mesh;
  TAry<FVector> coords;
  std::vector<DuFace*> faces;  // by triple position

  explicit Scan(TestMesh const& m) {
    faces = LinkTriples(mesh, m.tris, m.numVerts);
    for (FVector const& p : m.points) coords.Add(p);
  }
  Scan(Scan const&) = delete;
  Scan& operator=(Scan const&) = delete;

  bool HasVertex(int index) const {
    for (DuVert* v = mesh.vertList; v; v = v->next)
      if (v->index == index) return true;
    return false;
  }
  std::set<int> VertexIndices() const {
    std::set<int> out;
    for (DuVert* v = mesh.vertList; v; v = v->next) out.insert(v->index);
    return out;
  }
  // The triple positions (face indices) of the listed faces carrying every bit of mask.
  std::set<int> FacesWith(uint32_t mask) const {
    std::set<int> out;
    for (DuFace* f = mesh.faceList; f; f = f->next)
      if ((f->flags & mask) == mask) out.insert(f->index);
    return out;
  }
  std::set<int> FaceIndices() const { return FacesWith(0); }
};

// The faces of Grid(n, m) (by triple position) that touch its vertex (x, y).
inline std::set<int> GridFacesAround(int n, int m, int x, int y) {
  std::set<int> out;
  int const v = y * (n + 1) + x;
  TestMesh g = Grid(n, m);
  for (size_t i = 0; i < g.tris.size(); ++i)
    if (g.tris[i].a == v || g.tris[i].b == v || g.tris[i].c == v) out.insert(static_cast<int>(i));
  return out;
}

// a and b in one mesh: b's vertex indices follow a's, its points moved by offset.
inline TestMesh Merged(TestMesh const& a, TestMesh const& b, FVector offset) {
  TestMesh m = a;
  int const base = a.numVerts;
  for (IVector t : b.tris) m.tris.push_back(IVector(t.a + base, t.b + base, t.c + base));
  for (FVector p : b.points) m.points.push_back(p + offset);
  m.numVerts = static_cast<int>(m.points.size());
  m.name = a.name + " + " + b.name;
  return m;
}

}  // namespace orv::test

#endif  // ORV_TESTS_MESHPROC_SCAN_MESHES_H
