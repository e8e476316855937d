/*
 * Damages small meshes in known ways, runs the array repairs on them and compares both the exact
 * log text and the data left behind. LogOf captures what one call writes, and many tests repeat
 * the call to show that a repaired mesh yields an empty log. The repairs are called with a false
 * last argument, which sends their reports to the log and not to the pending warnings. The tests
 * start with the small fitting and clamping helpers, then cover whole meshes, lists of meshes with
 * their materials and textures, histories, and null input.
 */
#include <orv/meshproc/fixarrays.h>

#include <orv/core/errorx.h>
#include <orv/core/warnings.h>
#include <orv/imaging/txtinfo.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/history.h>

#include "support/dutrans_support.h"
#include "support/layer_meshes.h"
#include "support/log_capture.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using orv::DuTrans;
using orv::FColor;
using orv::FPoint;
using orv::FVector;
using orv::IVector;

float const kNaN = std::numeric_limits<float>::quiet_NaN();

// The log entries of one call, joined.
std::string LogOf(std::function<void()> const& fn) {
  // The capture lives just as long as this call, so entries written while a mesh is being set up
  // or damaged do not mix with the repair's own.
  orv::test::ScopedLogCapture log;
  fn();
  return log.Text();
}

// Two quads per side give 9 vertices and 8 faces, the numbers that the expected padding messages
// below rely on.
std::unique_ptr<DuTrans> Grid() { return orv::test::MakeDuTrans(orv::test::Grid(2, 2), false); }

orv::TxtInfo* Texture(int w, int h) {
  orv::TxtInfo* t = new orv::TxtInfo();
  // A width of 0 yields a texture record without an image, which the wrapping test needs as a case
  // of its own.
  if (w > 0) t->CreateSnap(w, h, 3);
  return t;
}

TEST(ReportFixTest, VerboseWarnsOtherwiseOneLogEntry) {
  // Pending warnings outlive a single test, so leftovers are dropped first; otherwise they could
  // show up in the comparisons below.
  orv::DetachWarningLog();
  orv::test::ScopedErrorPrefix prefix("obj.simp: ");
  {
    orv::test::ScopedLogCapture log;
    orv::ReportFix(true, "padded");
    EXPECT_EQ(log.Text(), "");
    // The warning carries the current prefix, whereas the log entry further down has the bare
    // message and a line end. Detaching also empties the pending text, which is why the later
    // check can expect an empty string.
    EXPECT_EQ(std::string(orv::DetachWarningLog().GetChars()), "obj.simp: padded");
    orv::ReportFix(false, "padded");
    EXPECT_EQ(log.Entries(), std::vector<std::string>({"padded\r\n"}));
    EXPECT_EQ(std::string(orv::DetachWarningLog().GetChars()), "");
  }
  orv::ReportFix(false, "nobody listens");  // no client: nothing, no warning either
  EXPECT_EQ(std::string(orv::DetachWarningLog().GetChars()), "");
}

TEST(FitArrayLengthTest, PadsShrinksOrLeavesAlone) {
  struct Row {
    int count, n;
    std::string message;
  };
  std::vector<Row> rows = {
      {3, 4, "Coordinates were padded from 3 to 4 elements.\r\n"},
      {2, 1, "Coordinates were shrunk from 2 to 1 elements.\r\n"},
      {0, 2, "Coordinates were padded from 0 to 2 elements.\r\n"},
      {5, 5, ""},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.message);
    orv::TAry<FVector> v;
    orv::TAry<FPoint> p;
    orv::TAry<int> i;
    for (int k = 0; k < row.count; ++k) {
      // Old elements are non-zero so that they can be told apart from padding, which must be zero.
      v.Add(FVector(1, 2, 3));
      p.Add(FPoint(1, 2));
      i.Add(7);
    }
    EXPECT_EQ(LogOf([&] { orv::FitArrayLength(v, row.n, "Coordinates", false); }), row.message);
    // The point and integer versions run under a capture just to keep their messages out of the
    // way; the text itself is compared once, for the vectors.
    LogOf([&] { orv::FitArrayLength(p, row.n, "Coordinates", false); });
    LogOf([&] { orv::FitArrayLength(i, row.n, "Coordinates", false); });
    ASSERT_EQ(v.count, row.n);
    ASSERT_EQ(p.count, row.n);
    ASSERT_EQ(i.count, row.n);
    // This loop has a body to run only when the array grew; from 3 to 4 it looks at element 3
    // alone.
    for (int k = row.count; k < row.n; ++k) {
      EXPECT_EQ(v[k], FVector(0, 0, 0));
      EXPECT_EQ(p[k], FPoint(0, 0));
      EXPECT_EQ(i[k], 0);
    }
    if (row.n > 0 && row.count > 0) {
      EXPECT_EQ(v[0], FVector(1, 2, 3));
      EXPECT_EQ(i[0], 7);
    }
  }
}

TEST(ClampTest, IndicesAndColours) {
  struct Row {
    int in, n, want;
  };
  // A negative index becomes 0 and one past the end becomes n - 1, so 9 in 5 gives 4. With n = 0
  // the result is 0 and not -1, although no element exists there, so a caller still has to handle
  // the empty array itself.
  for (Row r :
       std::vector<Row>{{-1, 5, 0}, {5, 5, 4}, {9, 5, 4}, {3, 5, 3}, {2, 0, 0}, {-4, 0, 0}}) {
    int i = r.in;
    orv::ClampIndex(i, r.n);
    EXPECT_EQ(i, r.want) << r.in << " in " << r.n;
  }
  FColor c{1.5f, 0.5f, -1, 1};
  // Two components are out of range, yet the result is 1: the return value counts colours, not
  // components. The second call returns 0 because nothing is left to change.
  EXPECT_EQ(orv::ClampColor01(c), 1);
  EXPECT_EQ(c, (FColor{1, 0.5f, 0, 1}));
  EXPECT_EQ(orv::ClampColor01(c), 0);
  // NaN fails ordinary range comparisons, so it needs this case of its own; it must come out as 0.
  FColor n{kNaN, 0.25f, 0.5f, 1};
  EXPECT_EQ(orv::ClampColor01(n), 1);
  EXPECT_EQ(n, (FColor{0, 0.25f, 0.5f, 1}));
  int x = 3;
  // The setters return whether they changed the target. This lets a repair count real changes and
  // stay silent on its second run.
  EXPECT_FALSE(orv::SetIntIfDiffers(x, 3));
  EXPECT_TRUE(orv::SetIntIfDiffers(x, 4));
  EXPECT_EQ(x, 4);
  EXPECT_TRUE(orv::SetColorIfDiffers(c, FColor{0, 0, 0, 0}));
  EXPECT_FALSE(orv::SetColorIfDiffers(c, FColor{0, 0, 0, 0}));
}

// Each row damages a 3 x 3 grid (9 vertices, 8 faces, manifold form) and states the log that
// FixArrays writes and what the mesh holds afterwards; a second run must report nothing.
TEST(FixArraysTest, RepairsAndReportsEachDamage) {
  struct Row {
    char const* name;
    std::function<void(DuTrans&)> damage;
    std::string log;
    // May be null when the log and the silent second run say enough.
    std::function<void(DuTrans&)> check;
  };
  std::vector<Row> rows = {
      {"a missing coordinate", [](DuTrans& m) { m.coords.SetCount(8); },
       "Coordinates were padded from 8 to 9 elements.\r\n",
       [](DuTrans& m) { EXPECT_EQ(m.coords[8], FVector(0, 0, 0)); }},
      {"too many vertex colours",
       [](DuTrans& m) {
         for (int i = 0; i < 10; ++i) m.vertColors.Add(FVector(1, 0, 0));
       },
       "Per-Vertex Colors were shrunk from 10 to 9 elements.\r\n",
       [](DuTrans& m) { EXPECT_EQ(m.vertColors.count, 9); }},
      {"not-a-number coordinates", [](DuTrans& m) { m.coords[4] = FVector(kNaN, 1, kNaN); },
       "2 invalid (NAN) floating-point numbers were fixed.\r\n",
       [](DuTrans& m) { EXPECT_EQ(m.coords[4], FVector(0, 1, 0)); }},
      {"part ids with one part",
       [](DuTrans& m) {
         // All eight ids are valid. They go because ids carry no information while the mesh has a
         // single part.
         for (int i = 0; i < 8; ++i) m.partIds.Add(0);
       },
       "Material IDs were removed because there is only one part\r\n",
       [](DuTrans& m) { EXPECT_EQ(m.partIds.count, 0); }},
      {"a part id out of range",
       [](DuTrans& m) {
         // Two more parts make the valid ids 0 to 2, so 7 is clamped to 2 and -2 to 0.
         m.AddPart();
         m.AddPart();
         m.partIds[3] = 7;
         m.partIds[5] = -2;
       },
       "2 invalid material IDs were fixed\r\n",
       [](DuTrans& m) {
         EXPECT_EQ(m.partIds[3], 2);
         EXPECT_EQ(m.partIds[5], 0);
       }},
      {"short part ids",
       [](DuTrans& m) {
         m.AddPart();
         m.partIds.SetCount(6);
       },
       "Material IDs were padded from 6 to 8 elements.\r\n", nullptr},
      {"normal triples out of range",
       [](DuTrans& m) {
         m.normsValid = true;
         // Five normals allow indices 0 to 4, so all three entries of (-1, 5, 9) are wrong and
         // become (0, 4, 4). The message counts corners, not triples.
         for (int i = 0; i < 5; ++i) m.normals.Add(FVector(0, 0, 1));
         for (int i = 0; i < 8; ++i) m.normIdx.Add(IVector(0, 1, 2));
         m.normIdx[2] = IVector(-1, 5, 9);
       },
       "3 invalid per-corner normal indices were fixed\r\n",
       [](DuTrans& m) { EXPECT_EQ(m.normIdx[2], IVector(0, 4, 4)); }},
      {"normal triples into no normals",
       [](DuTrans& m) {
         m.normsValid = true;
         // With no normals at all, each of the 8 * 3 = 24 corners counts as invalid. Clamping to 0
         // would still point at nothing, so the triples are dropped and the normals are marked as
         // not valid.
         m.normals.Flush();
         for (int i = 0; i < 8; ++i) m.normIdx.Add(IVector(0, 1, 2));
       },
       "24 invalid per-corner normal indices were fixed\r\n",
       [](DuTrans& m) {
         EXPECT_EQ(m.normIdx.count, 0);
         EXPECT_FALSE(m.normsValid);
       }},
      {"texture triples of a textured part",
       [](DuTrans& m) {
         m.parts[0].SetTexture(Texture(4, 4));
         // Three coordinates allow indices 0 to 2: in (3, -1, 2) the first two entries become 2
         // and 0, and the last is already right.
         for (int i = 0; i < 3; ++i) m.tcs.Add(FPoint(0, 0));
         for (int i = 0; i < 8; ++i) m.tcIdx.Add(IVector(0, 1, 2));
         m.tcIdx[7] = IVector(3, -1, 2);
       },
       "2 invalid per-corner texture coordinate indices were fixed\r\n",
       [](DuTrans& m) { EXPECT_EQ(m.tcIdx[7], IVector(2, 0, 2)); }},
      {"texture triples of an untextured part are left alone",
       [](DuTrans& m) {
         m.AddPart().SetTexture(Texture(4, 4));
         // Face 0 alone uses the textured part. The out-of-range triples of the other seven faces
         // belong to the untextured part 0 and must be neither changed nor reported.
         m.partIds[0] = 1;
         for (int i = 0; i < 3; ++i) m.tcs.Add(FPoint(0, 0));
         for (int i = 0; i < 8; ++i) m.tcIdx.Add(IVector(9, 9, 9));
         m.tcIdx[0] = IVector(0, 1, 2);
       },
       "", [](DuTrans& m) { EXPECT_EQ(m.tcIdx[1], IVector(9, 9, 9)); }},
      {"texture coordinates without textures",
       [](DuTrans& m) {
         for (int i = 0; i < 9; ++i) m.tcs.Add(FPoint(0.5f, 0.5f));
       },
       "Some triangles have texture information, but there are no texture coordinates\r\n",
       [](DuTrans& m) { EXPECT_EQ(m.tcs.count, 0); }},
      {"short smoothing ids and face colours",
       [](DuTrans& m) {
         // Both arrays hold one entry for 8 faces. The expected text also fixes the order of the
         // reports: smoothing ids before face colours.
         m.smoothIds.Add(1);
         m.faceColors.Add(FVector(1, 1, 1));
       },
       "Smooth IDs were padded from 1 to 8 elements.\r\nPer-Face Colors were padded from 1 to 8 "
       "elements.\r\n",
       nullptr},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<DuTrans> m = Grid();
    // The messages in the table contain 9 and 8 literally, so a different grid should stop the
    // test here and not fail row by row.
    ASSERT_EQ(m->coords.count, 9);
    ASSERT_EQ(m->nFaces, 8);
    row.damage(*m);
    EXPECT_EQ(LogOf([&] { orv::FixArrays(m.get(), false); }), row.log);
    if (row.check) row.check(*m);
    EXPECT_EQ(LogOf([&] { orv::FixArrays(m.get(), false); }), "");
  }
}

TEST(FixArraysTest, AHistoryIsFittedAtItsFinestPositionAndReturned) {
  std::unique_ptr<DuTrans> m = orv::test::MakeDuTrans(orv::test::Grid(4, 4), false);
  int const full = m->coords.count;
  int const removed = orv::test::CoarsenWithHistory(*m, 4);
  ASSERT_GT(removed, 0);
  // Coarsening leaves the history at position 0, with fewer vertices in the mesh. A repair that
  // looked at this state alone could miss the shortage, because the highest vertex index is not in
  // use here.
  ASSERT_EQ(m->GetHistory()->GetPos(), 0);
  m->coords.SetCount(full - 1);  // the last vertex index lives only at the finest position
  // The 4 x 4 grid has 25 vertices, so the text reads "from 24 to 25". Afterwards the history must
  // be back at position 0, where the caller left it.
  EXPECT_EQ(LogOf([&] { orv::FixArrays(m.get(), false); }),
            "Coordinates were padded from " + std::to_string(full - 1) + " to " +
                std::to_string(full) + " elements.\r\n");
  EXPECT_EQ(m->GetHistory()->GetPos(), 0);
  EXPECT_EQ(m->coords.count, full);
}

TEST(FixBadPartsTest, TexturesWithoutCoordinatesAndBadMaterials) {
  std::unique_ptr<DuTrans> a = Grid();
  std::unique_ptr<DuTrans> b = Grid();
  a->parts[0].SetTexture(Texture(4, 4));  // a has no texture coordinates
  orv::DuMat& mat = b->parts[0].mat;
  mat.diffuse = FColor{1.5f, 0.5f, -1, 1};
  mat.ambient = FColor{0.2f, 0.2f, 0.2f, 1};
  // The upper limit is 127. This clamp and the diffuse colour make up the 2 fixes in the message,
  // while the ambient colour is within range and is not counted.
  mat.shininess = 200;
  mat.mask = orv::MatMask(
      static_cast<unsigned char>(orv::MatDiffuse | orv::MatAmbient | orv::MatShininess));
  DuTrans* list[] = {a.get(), b.get()};
  // The totals cover the whole list: the texture comes from the first mesh and the material from
  // the second, and each kind of repair gives one entry.
  EXPECT_EQ(LogOf([&] { orv::FixBadParts(orv::aryptr<DuTrans*>(list, 2), false); }),
            "Removed 1 textured parts with no texture coordiantes\r\nFixed 2 bad material "
            "colors\r\n");
  EXPECT_EQ(a->parts[0].texture, nullptr);
  EXPECT_EQ(mat.diffuse, (FColor{1, 0.5f, 0, 1}));
  EXPECT_EQ(mat.shininess, 127);
  EXPECT_EQ(LogOf([&] { orv::FixBadParts(orv::aryptr<DuTrans*>(list, 2), false); }), "");
}

TEST(FixWrappingTest, FlagsFollowImageSizesAndCoordinates) {
  struct Row {
    char const* name;
    int w, h;
    float u;
    // The flags are 1 when the image size is not a power of two and some coordinate lies outside 0
    // to 1. Size 1 counts as a power of two, a missing image does not, and NaN counts as outside.
    int want;  // both flags
  };
  std::vector<Row> rows = {
      {"power of two, outside", 256, 256, 1.5f, 0},
      {"not a power of two, outside", 300, 200, 1.5f, 1},
      {"not a power of two, inside", 300, 200, 0.5f, 0},
      {"size 1 counts", 1, 64, 2.f, 0},
      {"no image", 0, 0, -0.5f, 1},
      {"not a number", 300, 200, kNaN, 1},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<DuTrans> m = Grid();
    orv::TxtInfo* t = Texture(row.w, row.h);
    m->parts[0].SetTexture(t);
    t->params.opt4 = t->params.opt5 = 1 - row.want;  // every flag wrong before
    for (int i = 0; i < 9; ++i) m->tcs.Add(FPoint(0.5f, 0.5f));
    // Just u leaves the range while v stays at 0.5, yet both flags are expected to follow: they
    // are decided together and not per axis.
    m->tcs[4] = FPoint(row.u, 0.5f);
    DuTrans* list[] = {m.get()};
    EXPECT_EQ(LogOf([&] { orv::FixWrapping(orv::aryptr<DuTrans*>(list, 1), false); }),
              "2 bad wrapping flags were fixed.\r\n");
    EXPECT_EQ(t->params.opt4, row.want);
    EXPECT_EQ(t->params.opt5, row.want);
    EXPECT_EQ(LogOf([&] { orv::FixWrapping(orv::aryptr<DuTrans*>(list, 1), false); }), "");
  }
}

TEST(FixWrappingTest, ATextureSharedByTwoPartsIsJudgedOnce) {
  std::unique_ptr<DuTrans> m = Grid();
  orv::TxtInfo* t = Texture(300, 200);
  m->parts[0].SetTexture(t);
  m->AddPart().SetTexture(t);
  // Part 1 owns face 0 and sees only coordinates of 0.5. Judged by that part alone, the texture
  // would want its flags at 0; judged over both parts, the (3, 3) at vertex 8 keeps them at 1 and
  // the log empty.
  m->partIds[0] = 1;
  for (int i = 0; i < 9; ++i) m->tcs.Add(FPoint(0.5f, 0.5f));
  m->tcs[8] = FPoint(3, 3);  // used by a face of part 0 only
  t->params.opt4 = t->params.opt5 = 1;
  DuTrans* list[] = {m.get()};
  EXPECT_EQ(LogOf([&] { orv::FixWrapping(orv::aryptr<DuTrans*>(list, 1), false); }), "");
  EXPECT_EQ(t->params.opt4, 1);
}

// A host may empty the part list; no repair may then read a part.
TEST(FixWrappingTest, AMeshWithoutPartsIsLeftAlone) {
  std::unique_ptr<DuTrans> m = Grid();
  m->parts.Dealloc();
  // Coordinates of 2 lie outside the range, so a pass that went on without parts would have
  // something to judge.
  for (int i = 0; i < 9; ++i) m->tcs.Add(FPoint(2, 2));
  DuTrans* list[] = {m.get()};
  EXPECT_EQ(LogOf([&] { orv::FixWrapping(orv::aryptr<DuTrans*>(list, 1), false); }), "");
  EXPECT_EQ(m->parts.count, 0);
}

TEST(FixHistoryTest, OnlyAnEmptyHistoryGoes) {
  std::unique_ptr<DuTrans> m = Grid();
  // No variable keeps the new history because it attaches itself to the mesh. FixHistory then
  // deletes it, and the mesh must not keep a pointer to it.
  new orv::DuHistory(m.get(), true, true);
  EXPECT_EQ(LogOf([&] { orv::FixHistory(m.get(), false); }), "Empty history was deleted\r\n");
  EXPECT_EQ(m->GetHistory(), nullptr);
  std::unique_ptr<DuTrans> g = orv::test::MakeDuTrans(orv::test::Grid(4, 4), false);
  // The counter-case needs a history with recorded steps, so the test stops here if coarsening
  // removed nothing.
  ASSERT_GT(orv::test::CoarsenWithHistory(*g, 2), 0);
  EXPECT_EQ(LogOf([&] { orv::FixHistory(g.get(), false); }), "");
  EXPECT_NE(g->GetHistory(), nullptr);
}

TEST(FixNullTest, NullMeshesAreLeftOutSilently) {
  // Null is tried both as the mesh itself and as an entry inside a list, since a list may hold
  // gaps. Neither may crash or write to the log.
  orv::DuTrans* none[] = {nullptr};
  EXPECT_EQ(LogOf([&] {
              orv::FixArrays(nullptr, false);
              orv::FixHistory(nullptr, false);
              orv::FixBadParts(orv::aryptr<orv::DuTrans*>(none, 1), false);
              orv::FixWrapping(orv::aryptr<orv::DuTrans*>(none, 1), false);
            }),
            "");
}

}  // namespace
