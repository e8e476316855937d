// Checks of planar and spherical triangulations for the meshproc tests, on the exact oracle of
// tests/support/exact_oracle.h (independent of the library's predicates).
#ifndef ORV_TESTS_MESHPROC_TRIANG_CHECKS_H
#define ORV_TESTS_MESHPROC_TRIANG_CHECKS_H

#include <orv/core/errorx.h>
#include <orv/mesh/validate.h>
#include <orv/meshproc/delaunay.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "support/exact_oracle.h"
#include "support/mesh_checks.h"

namespace orv::test {

inline ExactFrame PlaneFrame(DuTriang const& t) {
  std::vector<float> c;
  for (DuVert const* v = t.vertList; v; v = v->next) {
    c.push_back(PlanePos(v).x);
    c.push_back(PlanePos(v).y);
  }
  return ExactFrame(c);
}

inline ExactFrame SphereFrame(DuTriang const& t) {
  std::vector<float> c;
  for (DuVert const* v = t.vertList; v; v = v->next) {
    c.push_back(SpherePos(v).x);
    c.push_back(SpherePos(v).y);
    c.push_back(SpherePos(v).z);
  }
  c.push_back(0);
  return ExactFrame(c);
}

// The library's own validator (spots, bow ties, gopher), as an assertion.
inline ::testing::AssertionResult ValidatorAccepts(DuTriang const& t) {
  try {
    CheckTriang(const_cast<DuTriang*>(&t), CheckThrow, 1);
  } catch (ErrorX const& e) {
    return ::testing::AssertionFailure() << e.message.GetChars();
  }
  return ::testing::AssertionSuccess();
}

inline std::string FaceText(DuFace const* f) {
  return "face (" + std::to_string(f->vert[0]->index) + ", " + std::to_string(f->vert[1]->index) +
         ", " + std::to_string(f->vert[2]->index) + ")";
}

// The links form a sound closed manifold surface (every link present), every visible face is
// strictly counter-clockwise (nothing folded or flat) and, with delaunay, every edge between two
// visible faces is locally Delaunay (the far vertex not strictly inside the circle), which on a
// triangulation of a convex region makes it Delaunay.
inline ::testing::AssertionResult PlanarTriangOk(DuTriang const& t, bool delaunay = true) {
  if (auto r = IsSound(t); !r) return r;
  if (auto r = ValidatorAccepts(t); !r) return r;
  int hidden = 0;
  for (DuFace const* f = t.faceList; f; f = f->next) {
    for (int k = 0; k < 3; ++k)
      if (!f->neigh[k]) return ::testing::AssertionFailure() << FaceText(f) << " has a border";
    if (f->flags & kDuHidden) ++hidden;
  }
  // Closed surface: V - E + F = 2 with E = 3F / 2.
  if (2 * t.nVerts - t.nFaces != 4)
    return ::testing::AssertionFailure() << t.nVerts << " vertices, " << t.nFaces << " faces";
  ExactFrame const ex = PlaneFrame(t);
  for (DuFace const* f = t.faceList; f; f = f->next) {
    if (f->flags & kDuHidden) continue;
    if (ex.Orient2d(PlanePos(f->vert[0]), PlanePos(f->vert[1]), PlanePos(f->vert[2])) <= 0)
      return ::testing::AssertionFailure() << FaceText(f) << " is folded or flat";
    if (!delaunay) continue;
    for (int k = 0; k < 3; ++k) {
      DuFace const* g = f->neigh[k].Face();
      if (g->flags & kDuHidden) continue;
      FPoint const p = PlanePos(f->vert[k]);
      if (ex.InCircle(PlanePos(g->vert[0]), PlanePos(g->vert[1]), PlanePos(g->vert[2]), p) > 0)
        return ::testing::AssertionFailure()
               << "vertex " << f->vert[k]->index << " inside the circle of " << FaceText(g);
    }
  }
  return ::testing::AssertionSuccess();
}

using Triple = std::array<DuVert const*, 3>;

inline Triple Canonical(DuVert const* a, DuVert const* b, DuVert const* c) {
  // Rotate so that the smallest address leads; orientation kept.
  Triple t{a, b, c};
  auto it = std::min_element(t.begin(), t.end(), std::less<DuVert const*>());
  std::rotate(t.begin(), it, t.end());
  return t;
}

// Brute force: the counter-clockwise triples of vertices (frame corners included, the far
// vertex left out) whose circumcircle holds no other vertex strictly inside. For points in
// general position these are exactly the Delaunay triangles.
inline std::set<Triple> BruteForceDelaunay(DuTriang const& t) {
  std::vector<DuVert const*> vs;
  for (DuVert const* v = t.vertList; v; v = v->next)
    if (!(v->flags & kDuHidden)) vs.push_back(v);
  ExactFrame const ex = PlaneFrame(t);
  std::set<Triple> out;
  int const n = int(vs.size());
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      for (int k = j + 1; k < n; ++k) {
        DuVert const* a = vs[i];
        DuVert const* b = vs[j];
        DuVert const* c = vs[k];
        int const o = ex.Orient2d(PlanePos(a), PlanePos(b), PlanePos(c));
        if (o == 0) continue;
        if (o < 0) std::swap(b, c);
        bool empty = true;
        for (DuVert const* d : vs) {
          if (d == a || d == b || d == c) continue;
          if (ex.InCircle(PlanePos(a), PlanePos(b), PlanePos(c), PlanePos(d)) > 0) {
            empty = false;
            break;
          }
        }
        if (empty) out.insert(Canonical(a, b, c));
      }
  return out;
}

inline std::set<Triple> VisibleFaces(DuTriang const& t) {
  std::set<Triple> out;
  for (DuFace const* f = t.faceList; f; f = f->next)
    if (!(f->flags & kDuHidden)) out.insert(Canonical(f->vert[0], f->vert[1], f->vert[2]));
  return out;
}

// A sound closed surface with F = 2V - 4, every face facing away from the origin and every edge
// locally convex (no vertex above the plane of a neighbouring face).
inline ::testing::AssertionResult SphereTriangOk(DuTriang const& t, bool convex = true) {
  if (auto r = IsSound(t); !r) return r;
  if (auto r = ValidatorAccepts(t); !r) return r;
  for (DuFace const* f = t.faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k)
      if (!f->neigh[k]) return ::testing::AssertionFailure() << FaceText(f) << " has a border";
  if (t.nFaces != 2 * t.nVerts - 4)
    return ::testing::AssertionFailure() << t.nVerts << " vertices, " << t.nFaces << " faces";
  ExactFrame const ex = SphereFrame(t);
  FVector const o(0, 0, 0);
  for (DuFace const* f = t.faceList; f; f = f->next) {
    if (ex.Orient3d(SpherePos(f->vert[0]), SpherePos(f->vert[1]), SpherePos(f->vert[2]), o) <= 0)
      return ::testing::AssertionFailure() << FaceText(f) << " does not face outwards";
    if (!convex) continue;
    for (int k = 0; k < 3; ++k) {
      DuEFace const g = f->neigh[k];
      FVector const q = SpherePos(g.Face()->vert[g.Tag()]);
      // q above the plane of f = (a, b, c): det[a - q; b - q; c - q] < 0.
      if (ex.Orient3d(SpherePos(f->vert[0]), SpherePos(f->vert[1]), SpherePos(f->vert[2]), q) < 0)
        return ::testing::AssertionFailure()
               << "vertex " << g.Face()->vert[g.Tag()]->index << " above " << FaceText(f);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace orv::test

#endif  // ORV_TESTS_MESHPROC_TRIANG_CHECKS_H
