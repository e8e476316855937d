// The end of a simp object: planar polygons, height fields, the alignment of per-polygon
// values, and what bad polygon data does.
#include <orv/core/warnings.h>
#include <orv/meshproc/simpread.h>

#include "support/mesh_compare.h"
#include "support/simp_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orv::DuFace;
using orv::DuTrans;
using orv::FVector;
using orv::IVector;

using Result = orv::test::SimpResult;

void Read(std::string const& text, Result& r) { orv::test::ReadSimpText(text, r); }

std::string Coords(std::vector<FVector> const& pts) {
  std::ostringstream os;
  os << "-1 ### (x,y,z) 3d coordinates\n" << pts.size() << " ";
  for (FVector const& p : pts) os << " " << p.x << " " << p.y << " " << p.z;
  os << "\n";
  return os.str();
}

double Area(DuTrans const& m, DuFace const* f) {
  FVector const a = m.coords[f->vert[0]->index];
  FVector const b = m.coords[f->vert[1]->index];
  FVector const c = m.coords[f->vert[2]->index];
  return (b - a).Cross(c - a).Length() / 2;
}

double TotalArea(DuTrans const& m) {
  double s = 0;
  for (DuFace const* f = m.faceList; f; f = f->next) s += Area(m, f);
  return s;
}

// Polygons are triangulated in their plane with the even-odd rule.
TEST(SimpPolygons, EvenOddTriangulation) {
  std::vector<FVector> const ring = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                                     {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};
  struct Case {
    char const* name;
    std::vector<FVector> pts;
    char const* polygons;
    int faces;
    int vertices;  // coordinates after reading
    double area;
  } const cases[] = {
      {"unit square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, "0 1 2 3 -3", 2, 4, 1.0},
      {"square with a square hole", ring, "0 1 2 3 -2 7 6 5 4 -3", 8, 8, 12.0},
      {"hole given in the same direction", ring, "0 1 2 3 -2 4 5 6 7 -3", 8, 8, 12.0},
      {"two polygons, one with a hole", ring, "-1 0 1 2 3 -2 4 5 6 7 -1 4 5 6 7 -3", 10, 8, 16.0},
      {"tilted plane",
       {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 0}},
       "0 1 2 3 -3",
       2,
       4,
       std::sqrt(2.0)},
      {"repeated index", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, "0 1 2 3 0 -3", 2, 4, 1.0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Result r;
    Read(Coords(c.pts) + "-1 ### planar polygons\n" + c.polygons +
             "\n-1 ### (a,b,c) vertex indices\n0\n",
         r);
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.meshes.count, 1);
    EXPECT_EQ(r.mesh().nFaces, c.faces);
    EXPECT_EQ(r.mesh().coords.count, c.vertices);
    EXPECT_NEAR(TotalArea(r.mesh()), c.area, 1e-5);
    EXPECT_TRUE(r.mesh().umfMode);
  }
}

// Two overlapping loops of one polygon: their overlap is outside, and the crossings become new
// vertices after the existing ones, on the polygon's plane.
TEST(SimpPolygons, CrossingLoops) {
  // Two squares of side 2 in the plane z = x, overlapping in a unit square.
  std::vector<FVector> pts = {{0, 0, 0}, {2, 0, 2}, {2, 2, 2}, {0, 2, 0},
                              {1, 1, 1}, {3, 1, 3}, {3, 3, 3}, {1, 3, 1}};
  Result r;
  Read(Coords(pts) + "-1 ### planar polygons\n0 1 2 3 -2 4 5 6 7 -3\n" +
           "-1 ### (a,b,c) vertex indices\n0\n",
       r);
  ASSERT_EQ(r.meshes.count, 1);
  DuTrans& m = r.mesh();
  ASSERT_EQ(m.coords.count, 10);
  for (int i = 8; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(m.coords[i].z, m.coords[i].x, 1e-5);  // on the plane
  }
  // Two 2 x 2 squares (area 4 sqrt 2 each on the tilted plane) less twice their overlap.
  EXPECT_NEAR(TotalArea(m), (4 + 4 - 2) * std::sqrt(2.0), 1e-4);
}

// A polygon without a plane is skipped with a warning; the rest of the object stays.
TEST(SimpPolygons, PolygonWithoutPlane) {
  std::vector<FVector> pts = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}};
  Result r;
  Read(Coords(pts) + "-1 ### planar polygons\n-1 0 1 2 -1 0 1 3 -3\n" +
           "-1 ### (a,b,c) vertex indices\n0\n",
       r);
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(r.meshes.count, 1);
  EXPECT_EQ(r.mesh().nFaces, 1);
  EXPECT_NE(r.warnings.find("Planar polygon 0 has no plane; skipped"), std::string::npos)
      << r.warnings;
}

// Loops that cross very often (n segments can cross about n^2 / 2 times) would make a small
// file cost without bound: the polygons of an object get a budget of crossings, and a polygon
// beyond what is left is skipped with a warning. The budget is the object's, not each polygon's.
TEST(SimpPolygons, TooManyCrossingsAreSkipped) {
  // The star polygon {n/k}: n points on a circle, each joined to the k-th next; n (k - 1)
  // crossings.
  auto star = [](int n, int k, int first) {
    std::ostringstream os;
    os << "-1";
    for (int i = 0; i < n; ++i) os << " " << first + (i * k) % n;
    return os.str();
  };
  auto circle = [](int n, float cx) {
    std::vector<FVector> pts;
    for (int i = 0; i < n; ++i) {
      double const a = 2 * M_PI * i / n;
      pts.push_back(FVector(cx + float(std::cos(a)), float(std::sin(a)), 0));
    }
    return pts;
  };
  struct Case {
    char const* name;
    std::vector<int> n, k;    // the stars
    std::vector<bool> drawn;  // which ones get faces
  } const cases[] = {
      {"few crossings", {41}, {20}, {true}},
      {"too many", {500}, {249}, {false}},
      {"the second beyond what the first left", {400, 400}, {199, 199}, {true, false}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FVector> pts;
    std::string polygons;
    for (size_t s = 0; s < c.n.size(); ++s) {
      polygons += star(c.n[s], c.k[s], int(pts.size())) + " ";
      std::vector<FVector> const more = circle(c.n[s], 3.0f * float(s));
      pts.insert(pts.end(), more.begin(), more.end());
    }
    Result r;
    Read(Coords(pts) + "-1 ### planar polygons\n" + polygons + "-3\n" +
             "-1 ### (a,b,c) vertex indices\n0\n",
         r);
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.meshes.count, 1);
    for (size_t s = 0; s < c.n.size(); ++s) {
      SCOPED_TRACE(s);
      // A drawn star covers the vertices of its circle (each a face corner).
      bool any = false;
      for (DuFace const* f = r.mesh().faceList; f; f = f->next)
        any = any || std::fabs(r.mesh().coords[f->vert[0]->index].x - 3.0f * float(s)) < 1.5f;
      EXPECT_EQ(any, c.drawn[s]);
      std::string const warning =
          "Planar polygon " + std::to_string(s) + " has too many crossings of its loops; skipped";
      EXPECT_EQ(r.warnings.find(warning) != std::string::npos, !c.drawn[s]) << r.warnings;
    }
  }
}

// Indices outside the vertices drop the object with the stream-error message.
TEST(SimpPolygons, IndicesOutOfRange) {
  std::vector<FVector> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  for (char const* polygons : {"0 1 -7 -3", "0 1 3 -3", "0 1 2 -1 2147483647 -3"}) {
    SCOPED_TRACE(polygons);
    Result r;
    Read(Coords(pts) + "-1 ### planar polygons\n" + polygons +
             "\n-1 ### (a,b,c) vertex indices\n0\n",
         r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.meshes.count, 0);
    ASSERT_EQ(r.messages.texts.size(), 1u);
    EXPECT_EQ(r.messages.texts[0], "Stream error; Last block: -1 ### planar polygons");
  }
}

// Explicit triangles come first, then the polygons' faces; per-polygon smoothing ids and colours
// follow the faces of their polygon, also when the explicit triangles have none.
TEST(SimpPolygons, PerPolygonValuesLineUp) {
  std::vector<FVector> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0},  {0, 1, 0},  {5, 0, 0},
                              {6, 0, 0}, {6, 1, 0}, {10, 0, 0}, {11, 0, 0}, {11, 1, 0}};
  std::string const base =
      Coords(pts) + "-1 ### begin object\n" + "-1 ### planar polygons\n-1 0 1 2 3 -1 4 5 6 -3\n" +
      "-1 ### smoothing group polygons\n2 4 8\n" + "-1 ### polygon colors\n2 255 65280\n" +
      "-1 ### (a,b,c) vertex indices\n1 7 8 9\n";
  for (bool explicitIds : {true, false}) {
    SCOPED_TRACE(explicitIds);
    Result r;
    Read(base +
             (explicitIds ? "-1 ### (smoothid) smoothing group triangles\n1 16\n" : std::string()) +
             "-1 ### end object\n",
         r);
    ASSERT_EQ(r.meshes.count, 1);
    DuTrans& m = r.mesh();
    ASSERT_EQ(m.nFaces, 4);
    ASSERT_EQ(m.smoothIds.count, 4);
    ASSERT_EQ(m.faceColors.count, 4);
    // Each face's values by where it lies: the explicit one, polygon 0 (the square, two
    // faces), polygon 1.
    std::map<int, IVector> tris = orv::test::FaceTriples(m);
    ASSERT_EQ(tris.size(), 4u);
    for (auto const& [index, t] : tris) {
      SCOPED_TRACE(index);
      float const x = m.coords[t.a].x;
      bool const square = x < 2;
      if (x >= 10) {
        EXPECT_EQ(m.smoothIds[index], explicitIds ? 16 : 1);
      } else if (square) {
        EXPECT_EQ(m.smoothIds[index], 4);
        EXPECT_EQ(m.faceColors[index], FVector(1, 0, 0));
      } else {
        EXPECT_EQ(m.smoothIds[index], 8);
        EXPECT_EQ(m.faceColors[index], FVector(0, 1, 0));
      }
    }
  }
}

// Height fields: orthogonal over (x, y), central over (x / z, y / z).
TEST(SimpHeightFields, Triangulated) {
  std::vector<FVector> grid;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) grid.push_back(FVector(float(x), float(y), float(x * y) + 1));
  Result ortho;
  Read(Coords(grid) + "-1 ### is orthogonal height field\n", ortho);
  EXPECT_TRUE(ortho.ok);
  ASSERT_EQ(ortho.meshes.count, 1);
  EXPECT_EQ(ortho.mesh().nFaces, 8);
  EXPECT_EQ(ortho.mesh().nVerts, 9);
  EXPECT_TRUE(ortho.mesh().umfMode);

  // The same grid seen from the origin at z = 1 for every point: the same triangulation.
  std::vector<FVector> flat;
  for (FVector const& p : grid) flat.push_back(FVector(p.x, p.y, 1));
  Result central;
  Read(Coords(flat) + "-1 ### is height field\n", central);
  ASSERT_EQ(central.meshes.count, 1);
  EXPECT_EQ(central.mesh().nFaces, 8);

  // A point at z = 0 has no finite plane point: it takes part in no face.
  flat.push_back(FVector(7, 7, 0));
  Result zero;
  Read(Coords(flat) + "-1 ### is height field\n", zero);
  ASSERT_EQ(zero.meshes.count, 1);
  EXPECT_EQ(zero.mesh().nFaces, 8);
  for (DuFace* f = zero.mesh().faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c) EXPECT_NE(zero.mesh().coords[f->vert[c]->index], FVector(7, 7, 0));
}

// Inside "begin object" a height field does not end the object: the blocks up to "end object"
// stay with it, and explicit triangles are ignored.
TEST(SimpHeightFields, InsideBeginObject) {
  std::vector<FVector> grid;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) grid.push_back(FVector(float(x), float(y), 0));
  Result r;
  Read("2\n-1 ### begin object\n" + Coords(grid) + "-1 ### is orthogonal height field\n" +
           "-1 ### (a,b,c) vertex indices\n1 0 1 3\n" + "-1 ### object properties\n1\nk=v\n" +
           "-1 ### end object\n" + Coords(grid) + "-1 ### is a point set\n",
       r);
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(r.meshes.count, 2);
  EXPECT_EQ(r.mesh().nFaces, 2);
  EXPECT_NE(r.mesh().properties.Find("k"), nullptr);
  EXPECT_TRUE(r.meshes[1]->IsPointSet());
}

}  // namespace
