// Meshes with their coordinate and normal layers wired up, for tests of the attribute layers:
// a canonical mesh linked into a DuTriang, its points in an ObjCoords, an ObjNorms over both.
//
//   orv::test::LayeredMesh m(orv::test::Cube());
//   m.norms.ComputeNorms(true);
//   orv::FVector a, b, c;
//   m.norms.GetNormals(m.faces[0], a, b, c);
//   orv::test::CloseBorderFans(m.mesh);         // the same links in the ring form
#ifndef ORV_TESTS_SUPPORT_LAYER_MESHES_H
#define ORV_TESTS_SUPPORT_LAYER_MESHES_H

#include <orv/mesh/coords.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/normals.h>

#include "support/mesh_removal.h"
#include "support/meshes.h"

#include <utility>
#include <vector>

namespace orv::test {

// The unit cube [0, 1]^3 as 12 faces, two per side, oriented outwards: vertex i lies at
// (i & 1, (i >> 1) & 1, (i >> 2) & 1). Closed, with sharp 90-degree edges between the sides and
// flat diagonals inside them: the standard case of crease angles.
inline TestMesh Cube() {
  std::vector<FVector> pts;
  for (int i = 0; i < 8; ++i)
    pts.push_back(FVector(static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                          static_cast<float>((i >> 2) & 1)));
  return MakeMesh("cube",
                  {{0, 2, 3},
                   {0, 3, 1},  // z = 0, normal -z
                   {4, 5, 7},
                   {4, 7, 6},  // z = 1, +z
                   {0, 1, 5},
                   {0, 5, 4},  // y = 0, -y
                   {2, 6, 7},
                   {2, 7, 3},  // y = 1, +y
                   {0, 4, 6},
                   {0, 6, 2},  // x = 0, -x
                   {1, 3, 7},
                   {1, 7, 5}},  // x = 1, +x
                  std::move(pts));
}

// Two faces on the edge from (0, 0, 0) to (1, 0, 0): A = (0, 0, 0), (1, 0, 0), (0, 1, 0) with
// normal (0, 0, 1), and B = (1, 0, 0), (0, 0, 0), (0.5, -c, s) with normal (0, s, c) / |(s, c)|:
// a dihedral fold whose face normals meet at the angle atan2(s, c). Exact normals for
// Pythagorean (s, c) such as (3, 4).
inline TestMesh Fold(float s, float c) {
  return MakeMesh("fold", {{0, 1, 2}, {1, 0, 3}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, -c, s}});
}

// A mesh linked by LinkTriples with its layers wired: coords holds the points by vertex index.
struct LayeredMesh {
  DuTriang mesh;
  ObjCoords coords;
  ObjNorms norms;
  std::vector<DuFace*> faces;  // by triple position (null for a skipped triple)

  explicit LayeredMesh(TestMesh const& m) {
    faces = LinkTriples(mesh, m.tris, m.numVerts);
    for (FVector const& p : m.points) coords.coords.Add(p);
    norms.mesh = &mesh;
    norms.coordLayer = &coords;
  }
  LayeredMesh(LayeredMesh const&) = delete;
  LayeredMesh& operator=(LayeredMesh const&) = delete;

  // The three corner normals of the face of triple t.
  std::vector<FVector> CornerNormals(size_t t) const {
    FVector a, b, c;
    norms.GetNormals(faces[t], a, b, c);
    return {a, b, c};
  }
};

// Turns a manifold mesh without bow ties into the ring form: the ring slot at the end of every
// border fan (a null link) gets the one-way link (F, prev c) to the fan's first corner (F, c),
// and umfMode is set. All links are found first and written afterwards, since the backward walks
// stop at null links.
inline void CloseBorderFans(DuTriang& t) {
  std::vector<std::pair<DuEFace*, DuEFace>> closing;
  for (DuFace* f = t.faceList; f; f = f->next)
    for (int s = 0; s < 3; ++s) {
      if (f->neigh[s]) continue;
      // Slot s is the ring slot of the corner (f, prev s), the last corner of its fan.
      DuEFace first(f, prev3(s));
      for (DuEFace b = first.BackwardCorner(); b; b = b.BackwardCorner()) first = b;
      closing.push_back({&f->neigh[s], first.Prev()});
    }
  for (auto const& [slot, link] : closing) *slot = link;
  t.umfMode = true;
}

// Gives t a history (owned by t) and removes up to `count` interior vertices, trying the vertex
// indices in ascending order; the log then becomes a history at its coarse end (position 0),
// where the remaining records keep the indices of the full mesh. Returns the number removed.
inline int CoarsenWithHistory(DuTriang& t, int count) {
  DuHistory* h = new DuHistory(&t, true, true);
  int removed = 0;
  for (int i = 0, span = t.GetVIndSpan(); i < span && removed < count; ++i) {
    DuEFace e;
    for (DuFace* f = t.faceList; f && !e; f = f->next)
      for (int c = 0; c < 3; ++c)
        if (f->vert[c]->index == i) e = DuEFace(f, c);
    if (!e || !RemoveVertex(e, h)) continue;
    TakeOutRemoved(t);
    ++removed;
  }
  h->Reverse();
  return removed;
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_LAYER_MESHES_H
