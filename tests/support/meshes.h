// Canonical test meshes, each built from index triples, and a small linker of our own that turns
// triples into a DuTriang without the library's builders (so that tests of the builders have an
// independent reference).
//
//   orv::test::TestMesh m = orv::test::Tetrahedron();
//   orv::DuTriang t;
//   orv::test::LinkTriples(t, m.tris, m.numVerts);   // manifold-form links, one record per index
//   EXPECT_TRUE(orv::test::IsSound(t));              // from "support/mesh_checks.h"
//
// Every factory's comment names the rule of mesh topology it exercises. Points are given for
// every mesh (on the unit sphere, in the plane z = 0 or as stated), so that later tests of
// coordinates and normals can use the same meshes.
#ifndef ORV_TESTS_SUPPORT_MESHES_H
#define ORV_TESTS_SUPPORT_MESHES_H

#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

struct TestMesh {
  std::string name;
  std::vector<IVector> tris;
  std::vector<FVector> points;  // one per vertex index
  int numVerts = 0;
};

inline TestMesh MakeMesh(char const* name, std::vector<IVector> tris, std::vector<FVector> pts) {
  TestMesh m;
  m.name = name;
  m.tris = std::move(tris);
  m.numVerts = static_cast<int>(pts.size());
  m.points = std::move(pts);
  return m;
}

// Closed manifold, every vertex of valence 3, every edge shared by exactly two faces: the
// smallest closed surface (no border at all; removing a vertex leaves two faces over the same
// three vertices).
inline TestMesh Tetrahedron() {
  return MakeMesh("tetrahedron", {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}},
                  {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}});
}

// An open fan of four faces around vertex 0: an open spot (walked from its first border edge to
// its last), border vertices with one or two faces.
inline TestMesh OpenFan() {
  return MakeMesh("open fan", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}},
                  {{0, 0, 0}, {1, 0, 0}, {0.7f, 0.7f, 0}, {0, 1, 0}, {-0.7f, 0.7f, 0}, {-1, 0, 0}});
}

// A closed fan of n faces around vertex 0 (the one-ring of an interior vertex): a closed spot of
// n corners, its neighbours on one border loop.
inline TestMesh ClosedFan(int n) {
  std::vector<IVector> tris;
  std::vector<FVector> pts{{0, 0, 0}};
  for (int i = 0; i < n; ++i) {
    float const a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    pts.push_back(FVector(std::cos(a), std::sin(a), 0));
    tris.push_back(IVector(0, 1 + i, 1 + (i + 1) % n));
  }
  return MakeMesh("closed fan", std::move(tris), std::move(pts));
}

// A strip of n faces (n + 2 vertices on two rows): every vertex and every face on the border,
// interior edges alternate direction along the strip.
inline TestMesh Strip(int n) {
  std::vector<IVector> tris;
  std::vector<FVector> pts;
  for (int i = 0; i < n + 2; ++i)
    pts.push_back(FVector(static_cast<float>(i / 2), static_cast<float>(i % 2), 0));
  for (int i = 0; i < n; ++i)
    tris.push_back(i % 2 == 0 ? IVector(i, i + 2, i + 1) : IVector(i, i + 1, i + 2));
  return MakeMesh("strip", std::move(tris), std::move(pts));
}

// A strip whose face `flipped` is given in the opposite vertex order: an orientation defect (the
// two edges it shares are traversed in the same direction by both faces, so they stay unlinked
// until the orientation is repaired).
inline TestMesh StripWithFlippedFace(int n, int flipped) {
  TestMesh m = Strip(n);
  IVector& t = m.tris[static_cast<size_t>(flipped)];
  std::swap(t.b, t.c);
  m.name = "strip with a flipped face";
  return m;
}

// An n x m grid of quads, two faces each ((n + 1) x (m + 1) vertices): interior vertices of
// valence 6 whose edges have interior endpoints on both sides (edge one-rings), a border loop.
inline TestMesh Grid(int n, int m) {
  std::vector<IVector> tris;
  std::vector<FVector> pts;
  for (int y = 0; y <= m; ++y)
    for (int x = 0; x <= n; ++x)
      pts.push_back(FVector(static_cast<float>(x), static_cast<float>(y), 0));
  auto at = [n](int x, int y) { return y * (n + 1) + x; };
  for (int y = 0; y < m; ++y)
    for (int x = 0; x < n; ++x) {
      tris.push_back(IVector(at(x, y), at(x + 1, y), at(x + 1, y + 1)));
      tris.push_back(IVector(at(x, y), at(x + 1, y + 1), at(x, y + 1)));
    }
  return MakeMesh("grid", std::move(tris), std::move(pts));
}

// A 4 x 4 grid with its middle four quads left out: two border loops (outer and inner), border
// vertices with spots open on the hole's side.
inline TestMesh GridWithHole() {
  TestMesh g = Grid(4, 4);
  std::vector<IVector> tris;
  for (size_t i = 0; i < g.tris.size(); ++i) {
    int const q = static_cast<int>(i / 2);
    int const x = q % 4, y = q / 4;
    if (x >= 1 && x <= 2 && y >= 1 && y <= 2) continue;
    tris.push_back(g.tris[i]);
  }
  g.tris = std::move(tris);
  g.name = "grid with a hole";
  return g;
}

// Two triangles that share only vertex 0: a bow tie, a vertex with two separate fans (split
// into two vertex records in the manifold form).
inline TestMesh BowTie() {
  return MakeMesh("bow tie", {{0, 1, 2}, {0, 3, 4}},
                  {{0, 0, 0}, {1, -0.5f, 0}, {1, 0.5f, 0}, {-1, 0.5f, 0}, {-1, -0.5f, 0}});
}

// Three faces on the edge 0-1: a non-manifold edge (at most one pair of its faces is linked).
inline TestMesh NonManifoldEdge() {
  return MakeMesh("non-manifold edge", {{0, 1, 2}, {1, 0, 3}, {1, 0, 4}},
                  {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}});
}

// Two separate fans: two components (clusters, orientation repairs work per component).
inline TestMesh TwoComponents() {
  return MakeMesh("two components", {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}},
                  {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0, 0}, {4, 0, 0}, {4, 1, 0}});
}

// A fan whose middle face has three collinear points: a zero-area face that topology alone does
// not see (distinct vertices, ordinary links), next to the triple (2, 2, 3) that names a vertex
// twice (skipped by the builders).
inline TestMesh ZeroAreaFace() {
  return MakeMesh("zero-area face", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {2, 2, 3}},
                  {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 2, 0}, {0, 1, 0}});
}

// Two triangles whose shared corner points are duplicated (vertices 1 and 3, 2 and 4 lie on the
// same points): coincident vertices, which the links do not join (two components).
inline TestMesh CoincidentVertices() {
  return MakeMesh("coincident vertices", {{0, 1, 2}, {3, 5, 4}},
                  {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
}

// A geodesic sphere: the icosahedron with each face cut into freq^2 triangles (20 freq^2 faces,
// 10 freq^2 + 2 vertices), points on the unit sphere. Closed manifold, valences 5 and 6.
inline TestMesh Icosphere(int freq) {
  float const t = 1.6180340f;
  std::vector<FVector> base = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                               {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                               {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  int const faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                            {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                            {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                            {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  std::map<std::array<int, 4>, int> ids;
  std::vector<FVector> pts;
  std::vector<IVector> tris;
  tris.reserve(static_cast<size_t>(20 * freq * freq));
  // A point with integer weights (wa, wb, wc) on the corners (sum freq), keyed so that points on
  // shared edges and corners get one index.
  auto point = [&](int f, int i, int j) {
    int const* c = faces[f];
    int const w[3] = {freq - i - j, i, j};
    std::array<int, 4> key{};
    int nz = 0, at[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
      if (w[k] != 0) at[nz++] = k;
    if (nz == 1) {
      key = {0, c[at[0]], 0, 0};
    } else if (nz == 2) {
      int a = at[0], b = at[1];
      if (c[a] > c[b]) std::swap(a, b);
      key = {1, c[a], c[b], w[a]};
    } else {
      key = {2, f, i, j};
    }
    auto it = ids.find(key);
    if (it != ids.end()) return it->second;
    int const id = static_cast<int>(pts.size());
    ids.emplace(key, id);
    double x = 0, y = 0, z = 0;
    for (int k = 0; k < 3; ++k) {
      x += w[k] * static_cast<double>(base[static_cast<size_t>(c[k])].x);
      y += w[k] * static_cast<double>(base[static_cast<size_t>(c[k])].y);
      z += w[k] * static_cast<double>(base[static_cast<size_t>(c[k])].z);
    }
    double const len = std::sqrt(x * x + y * y + z * z);
    pts.push_back(FVector(static_cast<float>(x / len), static_cast<float>(y / len),
                          static_cast<float>(z / len)));
    return id;
  };
  for (int f = 0; f < 20; ++f)
    for (int i = 0; i < freq; ++i)
      for (int j = 0; i + j < freq; ++j) {
        tris.push_back(IVector(point(f, i, j), point(f, i + 1, j), point(f, i, j + 1)));
        if (i + j < freq - 1)
          tris.push_back(IVector(point(f, i + 1, j), point(f, i + 1, j + 1), point(f, i, j + 1)));
      }
  return MakeMesh("icosphere", std::move(tris), std::move(pts));
}

// A view of triples for the library's builders.
inline aryptr<IVector> View(std::vector<IVector>& tris) {
  return aryptr<IVector>(tris.data(), static_cast<int>(tris.size()));
}

// The listed face with the given index (null when there is none).
inline DuFace* FaceOf(DuTriang& t, int index) {
  for (DuFace* f = t.faceList; f; f = f->next)
    if (f->index == index) return f;
  return nullptr;
}

// The canonical meshes that are sound manifold surfaces (each vertex one fan, each edge at most
// two consistently oriented faces).
inline std::vector<TestMesh> ManifoldMeshes() {
  return {Tetrahedron(),  OpenFan(),       ClosedFan(5),         Strip(6),    Grid(3, 2),
          GridWithHole(), TwoComponents(), CoincidentVertices(), Icosphere(2)};
}

// Links triples into t (which should be empty) without the library's builders: one vertex record
// per index that a face uses (flags 0), one face per triple with flags 0 and index = its position,
// pushed on the list heads in triple order; an edge is linked when exactly one face runs it in
// each direction. Triples with a repeated or out-of-range index are skipped. Returns the face of
// each triple (null for a skipped one).
inline std::vector<DuFace*> LinkTriples(DuTriang& t, std::vector<IVector> const& tris,
                                        int numVerts) {
  std::vector<DuVert*> verts(static_cast<size_t>(numVerts > 0 ? numVerts : 0), nullptr);
  std::vector<DuFace*> made(tris.size(), nullptr);
  std::map<std::pair<int, int>, std::vector<DuEFace>> edges;
  for (size_t i = 0; i < tris.size(); ++i) {
    int const v[3] = {tris[i].a, tris[i].b, tris[i].c};
    bool ok = v[0] != v[1] && v[1] != v[2] && v[0] != v[2];
    for (int k = 0; k < 3; ++k) ok = ok && v[k] >= 0 && v[k] < numVerts;
    if (!ok) continue;
    DuFace* f = t.AddNewFace(0, static_cast<int>(i));
    for (int k = 0; k < 3; ++k) {
      DuVert*& r = verts[static_cast<size_t>(v[k])];
      if (!r) r = t.AddNewVert(0, v[k]);
      f->vert[k] = r;
    }
    for (int k = 0; k < 3; ++k) edges[{v[next3(k)], v[prev3(k)]}].push_back(DuEFace(f, k));
    made[i] = f;
  }
  for (auto const& [key, slots] : edges) {
    if (key.first > key.second) continue;
    auto back = edges.find({key.second, key.first});
    if (back == edges.end() || slots.size() != 1 || back->second.size() != 1) continue;
    slots[0].Slot() = back->second[0];
    back->second[0].Slot() = slots[0];
  }
  return made;
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_MESHES_H
