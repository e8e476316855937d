/*
 * Compares the text dumps of vertices, faces, edge handles, whole meshes and vertex spots with
 * expected text. A print call pairs an object with flag bits that choose which parts appear, and
 * Dump turns the result into a std::string. The face tests share a fixture of two linked
 * triangles, while the spot test builds its own meshes and finally breaks one link.
 */
#include <orv/mesh/dump.h>

#include <orv/core/cstring.h>
#include <orv/mesh/dutriang.h>

#include "support/meshes.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using orv::DuEFace;
using orv::DuFace;
using orv::DuTriang;
using orv::DuVert;

template <class P>
std::string Dump(P const& p) {
  orv::cstring s;
  s << p;
  return orv::test::Str(s);
}

// Pads to sixteen hex digits, so a 64-bit address gives 20 characters plus the terminator, which
// fits the buffer.
std::string Hex(void const* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "[0x%016llx]",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

TEST(DumpTest, Vertices) {
  DuVert v{7, orv::kDuHidden, nullptr};
  EXPECT_EQ(Dump(orv::PrintVert(nullptr, orv::PrintType)), "VNULL");
  EXPECT_EQ(Dump(orv::PrintVert(&v, orv::PrintHidden)), "H7");
  EXPECT_EQ(Dump(orv::PrintVert(&v, orv::PrintDefault)), "HV7");
  EXPECT_EQ(Dump(orv::PrintVert(&v, 0)), "7");
  EXPECT_EQ(Dump(orv::PrintVert(&v, orv::PrintAddr)), Hex(&v) + "7");
}

class FaceDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orv::test::TestMesh m = orv::test::MakeMesh("pair", {{0, 1, 2}, {3, 2, 1}},
                                                {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    made = orv::test::LinkTriples(t, m.tris, m.numVerts);
    // The triangles share edge 1-2, which lies opposite corner 0 in both, so their links print as
    // 1:0 and 3:0. Renumbering after linking makes the index differ from the position in made,
    // which shows that dumps print the stored index.
    made[0]->index = 3;
  }
  DuTriang t;
  std::vector<DuFace*> made;
};

TEST_F(FaceDumpTest, FacesAndHandles) {
  DuFace* F = made[0];
  EXPECT_EQ(Dump(orv::PrintFace(F, orv::PrintVerts)), "{3 verts(0 1 2)}");
  EXPECT_EQ(Dump(orv::PrintFace(F, 0)), "3");
  EXPECT_EQ(Dump(orv::PrintFace(nullptr, orv::PrintType)), "FNULL");
  EXPECT_EQ(Dump(orv::PrintFace(nullptr, orv::PrintVerts)), "{NULL}");
  // Links print as handles: index ":" tag, without type, vertices or links of their own.
  EXPECT_EQ(Dump(orv::PrintFace(F, orv::PrintDefault)),
            "F{3 verts(0 1 2) neighs(1:0, NULL, NULL)}");
  F->flags |= orv::kDuHidden;
  EXPECT_EQ(Dump(orv::PrintFace(F, orv::PrintDefault)),
            "HF{3 verts(0 1 2) neighs(1:0, NULL, NULL)}");
  // A handle lists its face's vertices and links from its own corner on.
  EXPECT_EQ(Dump(orv::PrintEFace(DuEFace(made[1], 2), orv::PrintVerts | orv::PrintNeighs)),
            "{1:2 verts(1 3 2) neighs(NULL, 3:0, NULL)}");
  EXPECT_EQ(Dump(orv::PrintEFace(DuEFace(), orv::PrintType)), "FNULL");
  // The address shown for a handle is its packed bits, not the location of e, so the expected text
  // is built from Bits().
  DuEFace const e(made[1], 1);
  EXPECT_EQ(Dump(orv::PrintEFace(e, orv::PrintAddr)),
            Hex(reinterpret_cast<void*>(e.Bits())) + "1:1");
}

TEST_F(FaceDumpTest, WholeMeshes) {
  DuTriang empty;
  EXPECT_EQ(Dump(orv::PrintTriang(&empty, orv::PrintDefault)),
            "### begin triang: nverts:0 nfaces:0\n### end triang\n");
  EXPECT_EQ(Dump(orv::PrintTriang(&t, orv::PrintVerts)),
            "### begin triang: nverts:4 nfaces:2\n"
            "3\n2\n1\n0\n"
            "{1 verts(3 2 1)}\n{3 verts(0 1 2)}\n"
            "### end triang\n");
}

TEST(SpotDumpTest, ClosedOpenAndCorruptSpots) {
  EXPECT_EQ(Dump(orv::PrintSpot(DuEFace(), 0)), "No Spot\n");
  DuTriang t;
  orv::test::TestMesh m = orv::test::ClosedFan(3);
  std::vector<DuFace*> made = orv::test::LinkTriples(t, m.tris, m.numVerts);
  // The spot handle (F0, 2) stands for the centre's corner in face 0.
  EXPECT_EQ(Dump(orv::PrintSpot(DuEFace(made[0], 2), 0)),
            "Spot of vert V00: 0:2\n1: 1:2\n2: 2:2\n");
  DuTriang o;
  orv::test::TestMesh fan = orv::test::OpenFan();
  std::vector<DuFace*> of = orv::test::LinkTriples(o, fan.tris, fan.numVerts);
  // Starting at face 2, the walk takes one step to face 3 and ends there, because the fan does not
  // close.
  EXPECT_EQ(Dump(orv::PrintSpot(DuEFace(of[2], 2), 0)),
            "Spot of vert V00: 2:2\n1: 3:2\nEnd of open spot\n");
  // A loop that never returns to the start ends the dump instead of running on.
  made[2]->neigh[1] = DuEFace(made[1], 2);
  // The walk now goes 0, 1, 2, 1, 2 and never meets face 0 again. Only the message is checked, not
  // how many steps come before it.
  std::string const bad = Dump(orv::PrintSpot(DuEFace(made[0], 2), 0));
  EXPECT_NE(bad.find("Bad spot\n"), std::string::npos);
}

}  // namespace
