/*
 * Runs CheckTriang on valid and deliberately damaged meshes and compares the problem it reports
 * with the expected text. A table supplies builders for the single-mesh cases, and each mesh goes
 * through logging, throwing and silent runs in turn. A second test gives the check a recorded
 * history, which it must replay and then leave at the position where it stood.
 */
#include <orv/mesh/validate.h>

#include <orv/core/errorx.h>
#include <orv/mesh/history.h>
#include <orv/mesh/linkforms.h>

#include "support/log_capture.h"
#include "support/mesh_checks.h"
#include "support/mesh_removal.h"
#include "support/meshes.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using orv::aryptr;
using orv::DuEFace;
using orv::DuFace;
using orv::DuTriang;
using orv::IVector;
using orv::TAry;
using orv::test::View;

// One broken mesh per row, with the one message its check must give (empty: valid).
struct Broken {
  char const* name;
  // Hands a newly built mesh to the caller, so damage done for one row can't reach another.
  std::function<std::unique_ptr<DuTriang>()> make;
  // The text as thrown; the logged form has "\r\n" added to it.
  std::string message;
};

// Links the faces straight from the index triples without converting them, which is why a bow tie
// built here is reported while the one from ToNonManifoldTriang is valid.
std::unique_ptr<DuTriang> Linked(orv::test::TestMesh const& m) {
  auto t = std::make_unique<DuTriang>();
  orv::test::LinkTriples(*t, m.tris, m.numVerts);
  return t;
}

std::vector<Broken> Cases() {
  return {
      {"valid manifold mesh with a gopher",
       [] {
         auto t = Linked(orv::test::Icosphere(2));
         t->gopher = t->faceList->next;
         return t;
       },
       ""},
      {"valid ring-form mesh",
       [] {
         orv::test::TestMesh m = orv::test::GridWithHole();
         // The converter is a temporary that is gone after this statement; the unique_ptr takes
         // over the mesh it made.
         return std::unique_ptr<DuTriang>(
             orv::ToUMFTriang(View(m.tris), nullptr, m.numVerts).triang);
       },
       ""},
      {"valid non-manifold mesh with a bow tie",
       [] {
         orv::test::TestMesh m = orv::test::BowTie();
         return std::unique_ptr<DuTriang>(
             orv::ToNonManifoldTriang(View(m.tris), nullptr, m.numVerts));
       },
       ""},
      {"bow tie in the manifold form", [] { return Linked(orv::test::BowTie()); },
       "Invalid Triangulation: 1 bow ties"},
      {"two ring cycles spliced by hand",
       [] {
         orv::test::TestMesh m = orv::test::Grid(2, 2);
         std::unique_ptr<DuTriang> t(orv::ToUMFTriang(View(m.tris), nullptr, m.numVerts).triang);
         // Exchange the ring links of corners of two different vertices: each cycle now runs
         // into the other vertex's corners.
         DuFace* f = t->faceList;
         std::swap(DuEFace(f, 0).RingSlot(), DuEFace(f, 1).RingSlot());
         return t;
       },
       "Invalid Triangulation: Bad spot"},
      {"a fan whose links loop without closing",
       [] {
         orv::test::TestMesh m = orv::test::ClosedFan(6);
         auto t = std::make_unique<DuTriang>();
         std::vector<DuFace*> made = orv::test::LinkTriples(*t, m.tris, m.numVerts);
         // The changed link leads back into the middle of the fan, so a walk that waits to meet
         // its starting corner again may never end. The check must detect this instead of hanging.
         DuEFace(made[3], 0).RingSlot() = DuEFace(made[1], 2);
         return t;
       },
       "Invalid Triangulation: Bad spot"},
      {"gopher on a removed face",
       [] {
         auto t = Linked(orv::test::Tetrahedron());
         t->gopher = t->faceList;
         // The face stays in the list, so it is the flag alone that makes it unfit as gopher.
         t->faceList->flags |= orv::kDuRemoved;
         return t;
       },
       "Invalid Triangulation: Gopher error"},
      {"gopher not in the lists",
       [] {
         auto t = Linked(orv::test::Tetrahedron());
         t->gopher = t->NewFace(0, 9);
         return t;
       },
       "Invalid Triangulation: Gopher error"},
  };
}

TEST(CheckTriangTest, EachProblemGivesItsMessageLoggedOrThrown) {
  for (Broken const& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DuTriang> t = c.make();
    {
      // The capture ends with this block, so the throwing and silent runs below have no log client
      // from it.
      orv::test::ScopedLogCapture log;
      orv::CheckTriang(t.get(), orv::CheckHistory, 1);
      if (c.message.empty()) {
        EXPECT_TRUE(log.Entries().empty()) << log.Text();
      } else {
        // Stops the test on a wrong count, since the next line reads entry 0.
        ASSERT_EQ(log.Entries().size(), 1u) << log.Text();
        EXPECT_EQ(log.Entries()[0], c.message + "\r\n");
      }
    }
    EXPECT_EQ(orv::test::ErrorOf([&] { orv::CheckTriang(t.get(), orv::CheckThrow, 0); }),
              c.message);
    // Without a log client and without CheckThrow: no output, no error.
    orv::CheckTriang(t.get(), 0, 1);
    // The check leaves its marks on no face.
    int const taken = t->AllocFaceFlag(3);
    // A mark left behind in the bits just allocated would show up here as a nonzero value.
    for (DuFace* f = t->faceList; f; f = f->next) EXPECT_EQ(f->flags & uint32_t(taken), 0u);
    t->FreeFaceFlag(taken, 0, false);
  }
}

TEST(CheckTriangTest, HistoryRecordsAreReplayedAndThePositionKept) {
  DuTriang t;
  orv::test::TestMesh m = orv::test::Icosphere(3);
  orv::test::LinkTriples(t, m.tris, m.numVerts);
  auto* h = new orv::DuHistory(&t, true, true);
  int k = 0;
  for (int i = 0; i < m.numVerts && k < 12; i += 5) {
    DuEFace e;
    // The search starts afresh for each vertex because a removal changes the face list. If no face
    // uses vertex i, e stays null and the vertex is skipped.
    for (DuFace* f = t.faceList; f && !e; f = f->next)
      for (int c = 0; c < 3; ++c)
        if (f->vert[c]->index == i) e = DuEFace(f, c);
    // Only successful removals count towards the twelve; records[7] below needs at least eight of
    // them.
    if (e && orv::test::RemoveVertex(e, h)) {
      ++k;
      orv::test::TakeOutRemoved(t);
    }
  }
  h->Reverse();
  // After Reverse, position 0 is the coarse end. With twelve records, position 5 has five removals
  // undone and seven still in force, so the check starts between the ends and has to find its way
  // back.
  h->SetPos(5);
  orv::test::Snapshot const before(t);
  orv::test::ScopedLogCapture log;
  orv::CheckTriang(&t, orv::CheckHistory | orv::CheckThrow, 1);
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(h->GetPos(), 5);
  EXPECT_EQ(orv::test::Snapshot(t), before);
  // A record whose second face is not R's successor: reported, not replayed, position kept.
  DuEFace const bad = h->records[7];
  // The link is kept so that it can be put back at the end of the test.
  DuFace* const L = bad.Face()->next;
  bad.Face()->next = nullptr;
  EXPECT_EQ(
      orv::test::ErrorOf([&] { orv::CheckTriang(&t, orv::CheckHistory | orv::CheckThrow, 1); }),
      "Invalid Triangulation: Invalid history!");
  // The position must hold even when the check leaves by an exception.
  EXPECT_EQ(h->GetPos(), 5);
  log.Clear();
  orv::CheckTriang(&t, orv::CheckHistory, 1);
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0], "Invalid Triangulation: Invalid history!\r\n");
  EXPECT_EQ(h->GetPos(), 5);
  // With the link restored, the snapshot shows that neither failed check changed the mesh.
  bad.Face()->next = L;
  EXPECT_EQ(orv::test::Snapshot(t), before);
}

}  // namespace
