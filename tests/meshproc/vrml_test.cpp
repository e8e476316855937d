/*
 * Checks the text that SaveToVRML writes for a mesh, and that the call leaves the vertex indices
 * as they were. Each test builds a mesh with the shared test support; the first two send it
 * through Vrml into a string and compare that with values worked out separately from the vertex
 * list, face list and coordinates. The last one passes a stream that has already failed and
 * expects an exception.
 */
#include <orv/core/errorx.h>
#include <orv/meshproc/vrml.h>

#include "support/dutrans_support.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using orv::DuTriang;
using orv::FVector;
using orv::IVector;

std::string Vrml(orv::aryptr<FVector> coords, DuTriang* mesh) {
  std::ostringstream out;
  orv::SaveToVRML(out, coords, mesh);
  return out.str();
}

TEST(Vrml, OneTriangle) {
  auto m = orv::test::MakeDuTrans(
      orv::test::MakeMesh("tri", {{0, 1, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 0.5f, 2.25f}}));
  std::string const text = Vrml(m->coords, m.get());
  // The points come in vertex-list order; the face refers to them by that order.
  std::vector<int> order;
  for (orv::DuVert* v = m->vertList; v; v = v->next) order.push_back(v->index);
  std::string points;
  for (int i : order) {
    std::ostringstream p;
    FVector const c = m->coords[i];
    // The comparison is byte for byte, so these must be the stream's default number format (2.25f
    // gives 2.25) and a comma after every point, the last included.
    p << c.x << ' ' << c.y << ' ' << c.z << ",\n";
    points += p.str();
  }
  orv::DuFace* f = m->faceList;
  // Turns a mesh index into a position in the written point list: with the order 2, 1, 0, index 2
  // becomes 0. An index not in the list gives -1.
  auto numberOf = [&order](int index) {
    for (size_t k = 0; k < order.size(); ++k)
      if (order[k] == index) return static_cast<int>(k);
    return -1;
  };
  std::ostringstream face;
  face << numberOf(f->vert[0]->index) << ',' << numberOf(f->vert[1]->index) << ','
       << numberOf(f->vert[2]->index) << ",-1,\n";
  EXPECT_EQ(text,
            "#VRML V1.0 ascii\nSeparator { \nShapeHints { creaseAngle 0.523 }\n"
            "Complexity { textureQuality 1 }\nCoordinate3 { point [\n" +
                points + "] }\nIndexedFaceSet { coordIndex [\n" + face.str() + "]}\n}\n");
  // The mesh keeps its vertex indices.
  std::vector<int> after;
  for (orv::DuVert* v = m->vertList; v; v = v->next) after.push_back(v->index);
  EXPECT_EQ(after, order);
}

// Vertices without coordinates (negative or too large indices) are not written, nor are the
// faces on them, and every face number refers to a written point.
TEST(Vrml, AuxiliaryVerticesAreLeftOut) {
  auto m = orv::test::MakeDuTrans(orv::test::Grid(3, 3));
  std::vector<int> before;
  int n = 0;
  for (orv::DuVert* v = m->vertList; v; v = v->next, ++n) {
    before.push_back(v->index);
    if (n == 2) v->index = -5;
    if (n == 4) v->index = 1000;
  }
  // Taken after the edits, so the last check demands that -5 and 1000 survive the call, not that
  // the old indices return.
  std::vector<int> changed;
  for (orv::DuVert* v = m->vertList; v; v = v->next) changed.push_back(v->index);
  m->faceList->flags |= orv::kDuHidden;

  std::string const text = Vrml(m->coords, m.get());
  std::istringstream in(text);
  std::string line;
  int points = 0;
  while (std::getline(in, line) && line != "Coordinate3 { point [") {
  }
  while (std::getline(in, line) && line != "] }") ++points;
  EXPECT_EQ(points, n - 2);
  std::getline(in, line);
  EXPECT_EQ(line, "IndexedFaceSet { coordIndex [");
  int faces = 0;
  while (std::getline(in, line) && line != "]}") {
    SCOPED_TRACE(line);
    int a, b, c, end;
    char s1, s2, s3, s4;
    std::istringstream f(line);
    // A face line has the form a,b,c,-1, and the read of s4 fails if the final comma is missing.
    ASSERT_TRUE(f >> a >> s1 >> b >> s2 >> c >> s3 >> end >> s4);
    for (int k : {a, b, c}) {
      EXPECT_GE(k, 0);
      EXPECT_LT(k, points);
    }
    EXPECT_EQ(end, -1);
    ++faces;
  }
  // Faces on the two dropped vertices and the hidden face are left out.
  int expected = 0;
  for (orv::DuFace* f = m->faceList; f; f = f->next) {
    bool ok = (f->flags & orv::kDuHidden) == 0;
    for (int k = 0; k < 3; ++k) {
      int const i = f->vert[k]->index;
      ok = ok && i >= 0 && i < m->coords.count;
    }
    expected += ok;
  }
  EXPECT_EQ(faces, expected);
  std::vector<int> after;
  for (orv::DuVert* v = m->vertList; v; v = v->next) after.push_back(v->index);
  EXPECT_EQ(after, changed);
}

TEST(Vrml, StreamFailureIsReported) {
  auto m = orv::test::MakeDuTrans(orv::test::Grid(2, 2));
  std::ostringstream bad;
  // Standard streams do not throw by default, so the exception has to come from SaveToVRML looking
  // at the stream state.
  bad.setstate(std::ios::failbit);
  EXPECT_THROW(orv::SaveToVRML(bad, m->coords, m.get()), orv::ErrorX);
}

}  // namespace
