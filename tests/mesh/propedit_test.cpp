/*
 * Checks the edits that resize, duplicate, interpolate and remap the per-vertex and per-face
 * arrays of a DuTrans, together with SplitEdgeFace and DupFace, which add a face along with its
 * properties. Most tests start from the grid that Decorated fills with known values, run an edit
 * and compare snapshots or single entries. An edit given a null recorder just changes the mesh,
 * while one given a Recorder must also be able to go back and forth between the exact states. Bad
 * indices, a recorder that returns nothing and forced allocation failures must leave the snapshot
 * as it was. Several expected numbers rest on the patterns Decorated writes, so the two have to
 * change together.
 */
#include <orv/mesh/dutrans.h>

#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>
#include <orv/mesh/propspan.h>

#include "support/dutrans_support.h"
#include "support/layer_meshes.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace {

using test::Form;
using test::IsSound;
using test::MakeDuTrans;
using test::PropSnapshot;
using test::Recorder;

// A 2 x 2 grid (9 vertices, 8 faces) with every optional array that the flags ask for.
struct ArraySet {
  // A false perCornerTcs does not mean no texture coordinates: the mesh then gets one per vertex
  // and no tcIdx. The other flags leave their array out when false.
  bool normals, perCornerTcs, colours, partIds, smoothIds;
};

// The values vary with the index, so an entry that lands in the wrong place shows up in a
// comparison. The mesh comes in the manifold link form; a test that needs rings calls MakeUMF
// itself.
std::unique_ptr<DuTrans> Decorated(ArraySet const& s) {
  auto m = MakeDuTrans(test::Grid(2, 2), false);
  int const nv = m->coords.count, nf = FacePropSpan(*m);
  if (s.normals) {
    // Has to be set before ComputeNorms runs, since it decides how normals are shared between
    // faces.
    m->creaseAngle = 180;  // per-vertex normals
    m->ComputeNorms(true);
  }
  if (s.perCornerTcs) {
    m->tcIdx.SetSize(nf);
    // No two corners share an entry: face 2 uses 6, 7 and 8, and the 8 faces need 24 entries in
    // all.
    for (int f = 0; f < nf; ++f) m->tcIdx.data[f] = IVector(3 * f, 3 * f + 1, 3 * f + 2);
    m->tcs.SetSize(3 * nf);
  } else {
    m->tcs.SetSize(nv);
  }
  for (int i = 0; i < m->tcs.count; ++i) m->tcs.data[i] = FPoint(float(i), -float(i));
  if (s.colours) {
    m->vertColors.SetSize(nv);
    m->faceColors.SetSize(nf);
    for (int i = 0; i < nv; ++i) m->vertColors.data[i] = FVector(float(i), 1, 2);
    for (int i = 0; i < nf; ++i) m->faceColors.data[i] = FVector(3, float(i), 4);
  }
  if (s.partIds) {
    // Nothing else here sizes partIds, so the loop below relies on AddPart having made an entry
    // for each face.
    m->AddPart();
    for (int i = 0; i < nf; ++i) m->partIds.data[i] = i % 2;
  }
  if (s.smoothIds) {
    m->smoothIds.SetSize(nf);
    // Cycles through 1, 2 and 4, so neighbouring entries differ.
    for (int i = 0; i < nf; ++i) m->smoothIds.data[i] = 1 << (i % 3);
  }
  return m;
}

// Turns the vertex list into a table by index, because list order says nothing about indices. An
// index no vertex has stays null, and each index must lie within 0 to span - 1 as it is used
// unchecked.
std::vector<DuVert*> VertsByIndex(DuTrans& m) {
  std::vector<DuVert*> v(static_cast<size_t>(m.GetVIndSpan()), nullptr);
  for (DuVert* x = m.vertList; x; x = x->next) v[static_cast<size_t>(x->index)] = x;
  return v;
}

// The same table for faces; the pointers hold only as long as the faces themselves stay in the
// mesh.
std::vector<DuFace*> FacesByIndex(DuTrans& m) {
  std::vector<DuFace*> v(static_cast<size_t>(m.GetFIndSpan()), nullptr);
  for (DuFace* x = m.faceList; x; x = x->next) v[static_cast<size_t>(x->index)] = x;
  return v;
}

// Each edit, recorded, then undone back to the identical arrays and redone to the edited ones.
struct Edit {
  char const* name;
  // Must do the same work whether the recorder is null or not, since the test below compares the
  // two results.
  std::function<void(DuTrans&, ObjActionRecorder*)> run;
};

// Sizes and indices are chosen for the 9 vertices and 8 faces of Decorated: 13 and 11 grow, 5 and
// 3 shrink. Another mesh size would need other numbers.
std::vector<Edit> Edits() {
  return {
      {"grow vertices", [](DuTrans& m, ObjActionRecorder* r) { m.SetNumVertProps(13, true, r); }},
      {"shrink vertices", [](DuTrans& m, ObjActionRecorder* r) { m.SetNumVertProps(5, false, r); }},
      {"grow faces", [](DuTrans& m, ObjActionRecorder* r) { m.SetNumFaceProps(11, true, r); }},
      {"shrink faces", [](DuTrans& m, ObjActionRecorder* r) { m.SetNumFaceProps(3, true, r); }},
      {"faces to 0", [](DuTrans& m, ObjActionRecorder* r) { m.SetNumFaceProps(0, true, r); }},
      {"duplicate vertices",
       [](DuTrans& m, ObjActionRecorder* r) {
         // Source 4 appears twice, so repeated sources are covered; the copies are appended behind
         // the existing entries. The cast only satisfies aryptr<int>: the array is const and must
         // not be written through it.
         int const s[] = {4, 0, 4, 8};
         m.DupVertProps(aryptr<int>(const_cast<int*>(s), 4), r);
       }},
      {"interpolate vertices",
       [](DuTrans& m, ObjActionRecorder* r) {
         // The first entry mixes three vertices with weights that add up to 1; the second has
         // weights 1, 0, 0 and so amounts to a plain copy of vertex 8.
         PropDupInfo d[2] = {{{0, 1, 2}, {0.5f, 0.25f, 0.25f}}, {{8, 7, 0}, {1, 0, 0}}};
         m.DupVertProps(aryptr<PropDupInfo>(d, 2), r);
       }},
      {"duplicate faces",
       [](DuTrans& m, ObjActionRecorder* r) {
         int const s[] = {7, 7, 2};
         m.DupFaceProps(aryptr<int>(const_cast<int*>(s), 3), r);
       }},
      {"remap vertices by permutation",
       [](DuTrans& m, ObjActionRecorder* r) {
         std::vector<DuVert*> v = VertsByIndex(m);
         DuVert* verts[] = {v[1], v[2], v[3]};
         // Vertex verts[k] takes the properties that were at old[k]: 1 from 3, 2 from 1, 3 from 2.
         // This is a cycle, so copying in place one by one would fail: entry 1 would be
         // overwritten before vertex 2 reads it.
         int old[] = {3, 1, 2};
         m.RemapVertProps(aryptr<DuVert*>(verts, 3), aryptr<int>(old, 3), r);
       }},
      {"remap faces by compaction",
       [](DuTrans& m, ObjActionRecorder* r) {
         std::vector<DuFace*> f = FacesByIndex(m);
         DuFace* faces[] = {f[0], f[1], f[2]};
         // Each source lies at or behind its target (0 from 0, 1 from 2, 2 from 5), as when the
         // gaps left by removed faces are closed.
         int old[] = {0, 2, 5};
         m.RemapFaceProps(aryptr<DuFace*>(faces, 3), aryptr<int>(old, 3), r);
       }},
  };
}

// Runs each edit on each array set with fresh meshes, once plain and once recorded. The plain
// result is the reference for the recorded one.
TEST(PropEdit, EveryEditUndoesAndRedoesExactly) {
  // From the bare mesh to one with everything, with both texture coordinate layouts, so that edits
  // meet absent arrays as well as present ones.
  ArraySet const sets[] = {
      {false, false, false, false, false},
      {true, false, true, true, true},
      {true, true, true, true, true},
      {false, true, false, true, false},
  };
  for (ArraySet const& s : sets)
    for (Edit const& e : Edits()) {
      SCOPED_TRACE(std::string(e.name) + (s.perCornerTcs ? ", per-corner" : ", per-vertex") +
                   (s.colours ? ", coloured" : "") + (s.normals ? ", normals" : ""));
      auto plain = Decorated(s);
      auto m = Decorated(s);
      PropSnapshot const before(*m);
      e.run(*plain, nullptr);
      PropSnapshot const want(*plain);
      Recorder rec;
      e.run(*m, &rec);
      PropSnapshot const after(*m);
      EXPECT_EQ(after, want);  // the recorded edit does what the plain one does
      rec.UndoAll(m.get());
      EXPECT_EQ(PropSnapshot(*m), before);
      rec.RedoAll(m.get());
      EXPECT_EQ(PropSnapshot(*m), after);
      // A second undo after the redo shows that the records can be replayed more than once.
      rec.UndoAll(m.get());
      EXPECT_EQ(PropSnapshot(*m), before);
    }
}

TEST(PropEdit, ResizeDefaultsAndAbsentArrays) {
  auto m = Decorated({true, false, false, true, true});
  int const nv = m->coords.count, nf = FacePropSpan(*m);
  // Adds entries 9 and 10; nv + 1 is the last of them. The second argument asks for default values
  // in the new entries.
  m->SetNumVertProps(nv + 2, true, nullptr);
  EXPECT_EQ(m->vertColors.count, 0);  // absent stays absent
  EXPECT_EQ(m->coords.data[nv + 1], FVector(0, 0, 0));
  EXPECT_EQ(m->normals.data[nv + 1], FVector(1, 0, 0));
  EXPECT_EQ(m->tcs.data[nv + 1], FPoint(0, 0));
  Recorder rec;
  // Turns face colours on without filling them; only the new entry at nf is read below.
  m->faceColors.SetSize(nf);
  m->SetNumFaceProps(nf + 1, false, &rec);  // a recorder always writes the defaults
  EXPECT_EQ(m->smoothIds.data[nf], 1);
  EXPECT_EQ(m->partIds.data[nf], 0);
  EXPECT_EQ(m->faceColors.data[nf], FVector(0.8f, 0.8f, 0.8f));
  // A face edit has no business recording vertex positions. The next check also pins the order:
  // the colours are recorded last.
  for (DuTransAction* a : rec.records) EXPECT_NE(a->GetPropMask(), PropCoords);
  EXPECT_EQ(rec.records.back()->GetPropMask(), PropColors);
}

// Per-corner coordinates belong to faces and go with them, while per-vertex ones belong to the
// vertices and stay although no face is left.
TEST(PropEdit, FacesToZeroCutsPerCornerCoordinatesOnly) {
  auto corner = Decorated({false, true, false, false, false});
  corner->SetNumFaceProps(0, false, nullptr);
  EXPECT_EQ(corner->tcs.count, 0);
  EXPECT_EQ(corner->tcIdx.count, 0);
  auto vertex = Decorated({false, false, false, false, false});
  int const n = vertex->tcs.count;
  vertex->SetNumFaceProps(0, false, nullptr);
  EXPECT_EQ(vertex->tcs.count, n);
}

TEST(PropEdit, DuplicateInterpolateAndRemapValues) {
  auto m = Decorated({false, false, true, false, false});
  m->coords.data[0] = FVector(0, 0, 0);
  m->coords.data[1] = FVector(2, 0, 0);
  // Halfway between vertices 0 and 1: position (0, 0, 0) and (2, 0, 0) give (1, 0, 0), colour (0,
  // 1, 2) and (1, 1, 2) give (0.5, 1, 2). The third index has weight 0 but still has to be a valid
  // one.
  PropDupInfo d = {{0, 1, 0}, {0.5f, 0.5f, 0}};
  m->DupVertProps(aryptr<PropDupInfo>(&d, 1), nullptr);
  EXPECT_EQ(m->coords.data[m->coords.count - 1], FVector(1, 0, 0));
  EXPECT_EQ(m->vertColors.data[m->vertColors.count - 1], FVector(0.5f, 1, 2));

  // Duplicating many entries of one array into itself moves the block while copying.
  std::vector<int> many(100, 3);
  m->DupVertProps(aryptr<int>(many.data(), 100), nullptr);
  EXPECT_EQ(m->coords.data[m->coords.count - 1], m->coords.data[3]);

  std::vector<DuVert*> v = VertsByIndex(*m);
  // Copies, not references, because the remap overwrites both entries.
  FVector const a = m->coords.data[1], b = m->coords.data[2];
  DuVert* verts[] = {v[1], v[2]};
  int old[] = {2, 1};
  m->RemapVertProps(aryptr<DuVert*>(verts, 2), aryptr<int>(old, 2), nullptr);
  EXPECT_EQ(m->coords.data[1], b);
  EXPECT_EQ(m->coords.data[2], a);
}

TEST(PropEdit, BadIndicesChangeNothing) {
  auto m = Decorated({true, false, true, true, true});
  PropSnapshot const before(*m);
  // The first index is valid and only the second is out of range, so an edit that copied before
  // checking the whole list would leave a change behind.
  int bad[] = {0, 99};
  EXPECT_THROW(m->DupVertProps(aryptr<int>(bad, 2), nullptr), ErrorX);
  EXPECT_THROW(m->DupFaceProps(aryptr<int>(bad, 2), nullptr), ErrorX);
  // The bad index has weight 0 and is refused all the same.
  PropDupInfo d = {{0, -1, 0}, {1, 0, 0}};
  EXPECT_THROW(m->DupVertProps(aryptr<PropDupInfo>(&d, 1), nullptr), ErrorX);
  std::vector<DuVert*> v = VertsByIndex(*m);
  DuVert* verts[] = {v[0]};
  // Passes only the 99 as the old index; the call after it fails because one vertex comes with two
  // old indices.
  EXPECT_THROW(m->RemapVertProps(aryptr<DuVert*>(verts, 1), aryptr<int>(bad + 1, 1), nullptr),
               ErrorX);
  EXPECT_THROW(m->RemapVertProps(aryptr<DuVert*>(verts, 1), aryptr<int>(bad, 2), nullptr), ErrorX);
  EXPECT_EQ(PropSnapshot(*m), before);
  // A recorder that gives nothing.
  struct NoRecorder : ObjActionRecorder {
    // With no action to record into, the edit must throw before it touches an array.
    DuTransAction* CreateAction(DuTransActionClassInfo const&) override { return nullptr; }
  } none;
  EXPECT_THROW(m->SetNumVertProps(20, true, &none), ErrorX);
  EXPECT_EQ(PropSnapshot(*m), before);
}

// The rings of a ring-form mesh as sets of (face, corner) per vertex record.
std::vector<std::pair<DuFace*, int>> Ring(DuEFace spot) {
  // A spot with tag t stands for corner next3(t), so tag 0 yields corner 1. The walk stops at a
  // null link or back at the start, and the cap of 100 turns a damaged ring into a failed check
  // instead of an endless loop. The starting spot must not be null.
  std::vector<std::pair<DuFace*, int>> out;
  DuEFace h = spot;
  do {
    out.push_back({h.Face(), next3(h.Tag())});
    h = h.SpotSucc();
  } while (h && h != spot && out.size() < 100);
  return out;
}

// Searches all faces for the first one holding the vertex, so which corner of the ring comes back
// depends on list order. A vertex used by no face gives the null handle, which Ring cannot walk.
DuEFace SpotOf(DuTriang& t, DuVert* v) {
  for (DuFace* f = t.faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c)
      if (f->vert[c] == v) return DuEFace(f, c).CornerToSpot();
  return DuEFace();
}

TEST(SplitEdgeFace, SingleTriangleAtMidpoint) {
  auto m = MakeDuTrans(test::MakeMesh("triangle", {{0, 1, 2}}, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}));
  m->vertColors.SetSize(3);
  m->vertColors.data[1] = FVector(1, 1, 1);
  m->vertColors.data[2] = FVector(3, 3, 3);
  DuFace* F = m->faceList;
  // Corner 0: the edge from B = vertex 1 to A = vertex 2.
  DuEFace g = SplitEdgeFace(m.get(), DuEFace(F, 0), FVector(1, 1, 0), 8);
  DuFace* G = g.Face();
  EXPECT_EQ(g.Tag(), 0);
  EXPECT_EQ(m->nFaces, 2);
  EXPECT_EQ(G->index, 1);
  DuVert* V = F->vert[1];
  EXPECT_EQ(V->index, 3);
  // The 8 passed to the split ends up in the new vertex's flags next to kDuEdgeFlag.
  EXPECT_EQ(V->flags, 8u | kDuEdgeFlag);
  EXPECT_EQ(m->coords.data[3], FVector(1, 1, 0));
  // Halfway between the end colours (1, 1, 1) and (3, 3, 3); the colour of vertex 0 was never set
  // and must not matter.
  EXPECT_EQ(m->vertColors.data[3], FVector(2, 2, 2));
  EXPECT_TRUE(IsSound(*m, Form::kRing));
  DuVert* Q = F->vert[0];
  DuVert* A = F->vert[2];
  DuVert* B = G->vert[1];
  // Q and V are corners of both faces, A only of F and B only of G, hence rings of 2, 1, 2 and 1.
  EXPECT_EQ(Ring(SpotOf(*m, Q)).size(), 2u);
  EXPECT_EQ(Ring(SpotOf(*m, B)).size(), 1u);
  EXPECT_EQ(Ring(SpotOf(*m, V)).size(), 2u);
  EXPECT_EQ(Ring(SpotOf(*m, A)).size(), 1u);
  EXPECT_EQ(Ring(SpotOf(*m, B))[0].first, G);
  EXPECT_EQ(Ring(SpotOf(*m, A))[0].first, F);
}

TEST(SplitEdgeFace, BorderOfAFanWithTextureCoordinates) {
  auto m = MakeDuTrans(test::OpenFan());
  m->tcIdx.SetSize(4);
  // Follows the fan's own triples, so coordinate i belongs to vertex i and (i, 0) makes
  // interpolation easy to read off.
  for (int i = 0; i < 4; ++i) m->tcIdx.data[i] = IVector(0, i + 1, i + 2);
  for (int i = 0; i < 6; ++i) m->tcs.Add(FPoint(float(i), 0));
  TxtInfo* t = new TxtInfo();
  m->parts.data[0].SetTexture(t);
  // Face 1 = (0, 2, 3); its border edge 2 -> 3 lies opposite corner 0.
  DuFace* F = test::FaceOf(*m, 1);
  ASSERT_NE(F, nullptr);
  // Looks the corner up by vertex index, so the test does not depend on where vertex 0 sits in the
  // face.
  int c = 0;
  while (F->vert[c]->index != 0) ++c;
  FVector const mid = (m->coords.data[2] + m->coords.data[3]) * 0.5f;
  DuEFace g = SplitEdgeFace(m.get(), DuEFace(F, c), mid, 0);
  EXPECT_TRUE(IsSound(*m, Form::kRing));
  EXPECT_EQ(m->tcs.count, 7);
  // Entry 6 is new and lies halfway between (2, 0) and (3, 0). F's indices go from (0, 2, 3) to
  // (0, 6, 3), and the new face gets (0, 2, 6).
  EXPECT_EQ(m->tcs.data[6], FPoint(2.5f, 0));
  EXPECT_EQ(m->tcIdx.data[F->index][next3(c)], 6);
  EXPECT_EQ(m->tcIdx.data[g.Face()->index], IVector(0, 2, 6));
  // An interior edge, or the manifold form, is refused without a change.
  PropSnapshot const before(*m);
  // Face 0 shares an edge with face 1, so the search for a mutual link ends.
  DuFace* inner = test::FaceOf(*m, 0);
  int k = 0;
  while (!DuEFace(inner, k).IsMutual()) ++k;
  EXPECT_THROW(SplitEdgeFace(m.get(), DuEFace(inner, k), mid, 0), ErrorX);
  auto flat = MakeDuTrans(test::OpenFan(), false);
  EXPECT_THROW(SplitEdgeFace(flat.get(), DuEFace(flat->faceList, 0), mid, 0), ErrorX);
  EXPECT_EQ(PropSnapshot(*m), before);
}

TEST(DupFace, CopiesPropertiesAndVertices) {
  auto m = Decorated({false, true, true, true, true});
  // Face 5 has part id 5 % 2 = 1, the value expected of the copy at the end.
  DuFace* f = FacesByIndex(*m)[5];
  int const n = m->nFaces;
  DuFace* g = DupFace(m.get(), f);
  EXPECT_EQ(m->nFaces, n + 1);
  EXPECT_EQ(g->index, n);
  // The copy uses the same vertex records and the same texture coordinate entries as the original,
  // but starts without neighbours.
  EXPECT_EQ(g->vert[2], f->vert[2]);
  EXPECT_FALSE(g->neigh[0]);
  EXPECT_EQ(m->faceColors.data[n], m->faceColors.data[5]);
  EXPECT_EQ(m->tcIdx.data[n], m->tcIdx.data[5]);
  EXPECT_EQ(m->partIds.data[n], 1);
}

// After the face with the highest index is gone, the per-face arrays are longer than the face
// span: a new face still finds its own properties at its index (the arrays are brought to the
// span first), and arrays shorter than the span are filled up.
TEST(DupFace, NewFaceGetsItsPropertiesWhenArraysAndSpanDiffer) {
  auto m = Decorated({false, false, true, true, true});
  std::vector<DuFace*> f = FacesByIndex(*m);
  int const top = static_cast<int>(f.size()) - 1;  // 7
  // Marks the face with the flag bit that ExpungeFaces is then told to look for.
  f[top]->flags |= 0x100000u;
  m->ExpungeFaces(0x100000, DuTriang::kExpungeDelete | DuTriang::kExpungeCutLinks, nullptr,
                  nullptr);
  ASSERT_EQ(FacePropSpan(*m), top);
  ASSERT_EQ(m->faceColors.count, top + 1);
  // Now the span is 7, the colours and part ids have 8 entries and the smoothing ids 6. The new
  // face gets index 7, so appending without first evening out the arrays would put its colour at 8
  // and its smoothing id at 6.
  m->smoothIds.SetCount(top - 1);  // one short of the span
  DuFace* g = DupFace(m.get(), f[2]);
  EXPECT_EQ(g->index, top);
  EXPECT_EQ(m->faceColors.count, top + 1);
  EXPECT_EQ(m->faceColors.data[top], m->faceColors.data[2]);
  EXPECT_EQ(m->partIds.data[top], m->partIds.data[2]);
  ASSERT_EQ(m->smoothIds.count, top + 1);
  EXPECT_EQ(m->smoothIds.data[top - 1], 1);  // the default of the entry filled up
  EXPECT_EQ(m->smoothIds.data[top], m->smoothIds.data[2]);
}

// Allocation failure at every allocation of an edit: afterwards the mesh is sound and its
// arrays are exactly as before (without a recorder the edits are all or nothing).
TEST(PropEdit, AllocationFailureLeavesMeshAsItWas) {
  struct Op {
    char const* name;
    std::function<void(DuTrans&)> run;
    // The link form the mesh is put into before the edit and must still be sound in after a
    // failure.
    Form form;
  };
  std::vector<Op> const ops = {
      {"grow", [](DuTrans& m) { m.SetNumVertProps(40, true, nullptr); }, Form::kManifold},
      {"grow faces", [](DuTrans& m) { m.SetNumFaceProps(40, true, nullptr); }, Form::kManifold},
      {"duplicate",
       [](DuTrans& m) {
         std::vector<int> s(30, 2);
         m.DupVertProps(aryptr<int>(s.data(), 30), nullptr);
       },
       Form::kManifold},
      {"duplicate faces",
       [](DuTrans& m) {
         std::vector<int> s(30, 1);
         m.DupFaceProps(aryptr<int>(s.data(), 30), nullptr);
       },
       Form::kManifold},
      {"remap faces",
       [](DuTrans& m) {
         std::vector<DuFace*> f = FacesByIndex(m);
         DuFace* faces[] = {f[0], f[1]};
         int old[] = {1, 0};
         m.RemapFaceProps(aryptr<DuFace*>(faces, 2), aryptr<int>(old, 2), nullptr);
       },
       Form::kManifold},
      {"split edge",
       [](DuTrans& m) {
         for (DuFace* f = m.faceList; f; f = f->next)
           for (int c = 0; c < 3; ++c)
             if (!DuEFace(f, c).IsMutual()) {
               // Takes the first border edge and puts the new vertex on top of an existing one;
               // the position does not matter here. Returning at once keeps the loop from walking
               // on over a mesh that has just changed.
               SplitEdgeFace(&m, DuEFace(f, c), m.coords.data[f->vert[next3(c)]->index], 0);
               return;
             }
       },
       Form::kRing},
  };
  for (Op const& op : ops) {
    SCOPED_TRACE(op.name);
    int failures = 0;
    // Fails the first allocation, then the second and so on, with a new mesh each time, until the
    // edit gets through without a failure. Building the mesh and the snapshots comes before the
    // hooks are set, so those allocations are not counted.
    for (int n = 1; n < 200; ++n) {
      auto m = Decorated({true, true, true, true, true});
      if (op.form == Form::kRing) m->MakeUMF();
      PropSnapshot const before(*m);
      test::Snapshot const records(*m);
      bool failed = false;
      {
        // The inner block ends the guard before the comparisons below, so they run with normal
        // allocation.
        memtest::MemoryHooksGuard guard;
        memtest::FailNthAllocation(n);
        try {
          op.run(*m);
        } catch (MemErrorX const&) {
          failed = true;
        }
      }
      if (!failed) break;
      ++failures;
      EXPECT_EQ(PropSnapshot(*m), before) << "failing allocation " << n;
      EXPECT_TRUE(test::Snapshot(*m) == records) << "failing allocation " << n;
      EXPECT_TRUE(IsSound(*m, op.form));
    }
    // Guards against an edit that never reached a failing allocation, which would pass the loop
    // without testing anything.
    EXPECT_GT(failures, 0);
  }
}

// Copies and assigns under the same scheme of failing allocations. Only the source is checked
// afterwards; the half-made copies are destroyed while the exception unwinds, which must work in
// whatever state they were left.
TEST(PropEdit, AllocationFailureInCopiesAndAppends) {
  auto src = Decorated({true, true, true, true, true});
  for (int n = 1; n < 400; ++n) {
    bool failed = false;
    {
      memtest::MemoryHooksGuard guard;
      memtest::FailNthAllocation(n);
      try {
        DuTrans copy(*src);
        DuTrans assigned;
        assigned = copy;
      } catch (MemErrorX const&) {
        failed = true;
      }
    }
    EXPECT_TRUE(IsSound(*src, Form::kManifold));
    if (!failed) break;
  }
}

}  // namespace
}  // namespace orv
