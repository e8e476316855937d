// Random sequences of whole-object operations on mesh objects with histories, parts, texture
// coordinates, colours, normals and strips: after every step the links pass the validator, every
// property array covers the index span of the records, and nothing reads or writes out of bounds
// (the sanitizer build runs the same sequences).
#include <orv/mesh/dutrans.h>

#include <orv/core/errorx.h>
#include <orv/mesh/history.h>
#include <orv/mesh/propspan.h>
#include <orv/mesh/validate.h>

#include "support/dutrans_support.h"
#include "support/layer_meshes.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using orv::DuFace;
using orv::DuTrans;
using orv::FPoint;
using orv::FVector;

// Every per-vertex and per-face array that is not empty covers the span of the indices in use
// (at the finest position of the history too), and the index triples of the listed faces name
// entries that exist.
::testing::AssertionResult ArraysCover(DuTrans& m) {
  int const nv = orv::VertPropSpan(m);
  int const nf = orv::FacePropSpan(m);
  auto check = [&](int count, int need, char const* what) {
    return count == 0 || count >= need
               ? ::testing::AssertionSuccess()
               : ::testing::AssertionFailure() << what << " " << count << " < " << need;
  };
  for (auto r : {check(m.coords.count, nv, "coords"), check(m.vertColors.count, nv, "colours"),
                 check(m.partIds.count, nf, "part ids"), check(m.faceColors.count, nf, "fcolours"),
                 check(m.tcIdx.count, nf, "tc triples"), check(m.smoothIds.count, nf, "smooth")})
    if (!r) return r;
  if (m.normsValid && m.normIdx.count == 0 && m.normals.count != 0 && m.normals.count < nv)
    return ::testing::AssertionFailure() << "per-vertex normals " << m.normals.count;
  if (m.normsValid && m.normIdx.count != 0 && m.normIdx.count < nf)
    return ::testing::AssertionFailure() << "normal triples " << m.normIdx.count;
  if (m.normsValid && m.normIdx.count != 0)
    for (DuFace* f = m.faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k) {
        int const n = m.normIdx[f->index][k];
        if (n < 0 || n >= m.normals.count)
          return ::testing::AssertionFailure() << "normal index " << n << " of face " << f->index;
      }
  if (m.faceNormsValid && m.faceNorms.count < nf)
    return ::testing::AssertionFailure() << "face normals " << m.faceNorms.count;
  if (m.tcIdx.count == 0 && m.tcs.count != 0 && m.tcs.count < nv)
    return ::testing::AssertionFailure() << "per-vertex texture coordinates " << m.tcs.count;
  for (int i = 0; i < m.partIds.count; ++i)
    if (m.partIds[i] < 0 || m.partIds[i] >= m.parts.count)
      return ::testing::AssertionFailure() << "part id " << m.partIds[i] << " of face " << i;
  // (New faces get the triple (0, 0, 0), which names nothing while there are no coordinates.)
  for (int i = 0; i < (m.tcs.count ? m.tcIdx.count : 0); ++i)
    for (int k = 0; k < 3; ++k)
      if (m.tcIdx[i][k] < -1 || m.tcIdx[i][k] >= m.tcs.count)
        return ::testing::AssertionFailure() << "texture index " << m.tcIdx[i][k];
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Valid(DuTrans& m) {
  // The lists end after their counts (a cycle would never end).
  int n = 0;
  for (orv::DuVert* v = m.vertList; v && n <= m.nVerts; v = v->next) ++n;
  if (n != m.nVerts) return ::testing::AssertionFailure() << "vertex list of " << n;
  n = 0;
  for (DuFace* f = m.faceList; f && n <= m.nFaces; f = f->next) ++n;
  if (n != m.nFaces) return ::testing::AssertionFailure() << "face list of " << n;
  try {
    orv::CheckTriang(&m, orv::CheckThrow | orv::CheckHistory, 1);
  } catch (orv::ErrorX const& e) {
    return ::testing::AssertionFailure() << std::string(e.message.GetChars());
  }
  return ArraysCover(m);
}

// A mesh object with every optional array: colours, two parts with part ids, per-vertex texture
// coordinates, smoothing ids; in the manifold form with a history at its coarse end.
std::unique_ptr<DuTrans> Loaded(orv::test::TestMesh const& tm, std::mt19937& rng) {
  auto m = orv::test::MakeDuTrans(tm, false);
  int const nv = m->coords.count;
  for (int i = 0; i < nv; ++i) {
    m->vertColors.Add(FVector(0.1f * (i % 7), 0.2f, 0.3f));
    m->tcs.Add(FPoint(0.1f * i, 0.05f * i));
  }
  m->AddPart();
  int const nf = orv::FacePropSpan(*m);
  for (int i = 0; i < nf; ++i) {
    m->partIds[i] = static_cast<int>(rng() % 2);
    m->smoothIds.Add(1 + static_cast<int>(rng() % 2));
    m->faceColors.Add(FVector(0.5f, 0.5f, 0.5f));
  }
  // Textures on no part, one part or both.
  unsigned const textured = rng() % 3;
  if (textured >= 1) m->parts.data[0].SetTexture(new orv::TxtInfo());
  if (textured >= 2) m->parts.data[1].SetTexture(new orv::TxtInfo());
  orv::test::CoarsenWithHistory(*m, 3);
  return m;
}

TEST(DuTransOps, RandomSequencesKeepLinksAndArraysSound) {
  std::vector<orv::test::TestMesh> meshes = {orv::test::Grid(4, 3), orv::test::Icosphere(1),
                                             orv::test::GridWithHole(), orv::test::Cube()};
  int appends = 0, splits = 0;  // the guarded operations did run
  for (orv::test::TestMesh const& tm : meshes) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(tm.name + std::string(" seed ") + std::to_string(seed));
      std::mt19937 rng(seed);
      std::unique_ptr<DuTrans> m = Loaded(tm, rng);
      std::unique_ptr<DuTrans> other = Loaded(tm, rng);
      ASSERT_TRUE(Valid(*m));
      std::string trail;
      for (int step = 0; step < 60; ++step) {
        int const op = static_cast<int>(rng() % 20);
        trail += " " + std::to_string(op);
        SCOPED_TRACE("ops" + trail);
        int lo = 0, cur = 0, hi = 0;
        m->GetPosRange(lo, cur, hi);
        switch (op) {
          case 0:
            m->SetPos(static_cast<int>(rng() % static_cast<unsigned>(hi + 1)));
            m->OnResolutionChanged();
            break;
          case 1: {
            float const creases[] = {0.0f, 60.0f, 180.0f, 30.0f};
            float const tolerances[] = {-1.0f, 0.0f, 0.5f, 20.0f};
            m->creaseAngle = creases[rng() % 4];
            m->shareTolerance = tolerances[rng() % 4];
            m->ComputeNorms(true);
            break;
          }
          case 2:
            m = std::make_unique<DuTrans>(*m);
            break;
          case 3:
            *other = *m;
            ASSERT_TRUE(Valid(*other));
            break;
          case 4:
            m->Swap(*other);
            break;
          case 5:
            m->MakeTxtCoordsPerCorner();
            break;
          case 6:
            m->ShrinkTxtCoords();
            break;
          case 7:
            m->ShrinkParts();
            break;
          case 8: {
            // The strips rebuild exactly the faces (as vertex indices, which is what a writer
            // emits), each with its own orientation.
            std::map<std::array<int, 3>, int> want, got;
            auto canon = [](orv::DuVert* a, orv::DuVert* b, orv::DuVert* c) {
              std::array<int, 3> t{a->index, b->index, c->index};
              std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
              return t;
            };
            for (DuFace* f = m->faceList; f; f = f->next)
              ++want[canon(f->vert[0], f->vert[1], f->vert[2])];
            orv::DuStripIterator it = m->GetStripIterator();
            for (DuFace* f = m->faceList; f; f = f->next) {
              if (!it.IsHead(f)) continue;
              std::vector<orv::DuVert*> s;
              for (orv::DuVert* v = it.Begin(f); v; v = it.Next()) s.push_back(v);
              ASSERT_GE(s.size(), 3u);
              ASSERT_LE(s.size(), 514u);
              for (size_t i = 0; i + 2 < s.size(); ++i)
                ++got[i % 2 == 0 ? canon(s[i], s[i + 1], s[i + 2])
                                 : canon(s[i + 1], s[i], s[i + 2])];
            }
            ASSERT_EQ(got, want);
            break;
          }
          case 9: {
            // The copier keeps the links among the copied faces and makes one record per source
            // record: both meshes in the manifold form, where each record has its own index.
            if (m->umfMode || other->umfMode) break;
            // New records at the list heads would stand in the history's way.
            m->DeleteHistory(nullptr);
            orv::DuTriangCopyInfo info;
            orv::test::AppendAll(*m, *other, info);
            ++appends;
            m->TopologyChanged(nullptr);
            break;
          }
          case 10:
            m->MakeUMF();
            break;
          case 11:
            m->MakeManifold();
            break;
          case 12: {
            orv::test::Recorder rec;
            m->DeleteHistory(&rec);
            ASSERT_TRUE(Valid(*m));
            rec.UndoAll(m.get());
            break;
          }
          case 13:
            m->DeleteHistory(nullptr);
            break;
          case 14: {
            orv::PtrTAry<DuFace> faces;
            orv::TAry<int> ends;
            m->GetParts(faces, ends, 0);
            ASSERT_EQ(ends.count, m->parts.count);
            break;
          }
          case 15:
            m->ComputeFaceNorms(true);
            m->MakeFlatShaded();
            break;
          case 16: {
            // A few more triangles over the existing vertices.
            int const nv = m->coords.count;
            if (nv < 3) break;
            std::vector<orv::IVector> tris;
            for (int i = 0; i < 3; ++i) {
              int const a = static_cast<int>(rng() % static_cast<unsigned>(nv));
              tris.push_back(orv::IVector(a, (a + 1) % nv, (a + 5) % nv));
            }
            m->AddFaces(orv::test::View(tris));
            // The caller gives the new faces their properties.
            m->SetNumFaceProps(orv::FacePropSpan(*m), true, nullptr);
            break;
          }
          case 17: {
            orv::test::Recorder rec;
            int const nv = orv::VertPropSpan(*m), nf = orv::FacePropSpan(*m);
            orv::test::PropSnapshot const before(*m);
            m->SetNumVertProps(nv + 3, static_cast<bool>(rng() % 2), &rec);
            m->SetNumFaceProps(nf + 2, true, &rec);
            rec.UndoAll(m.get());
            ASSERT_EQ(before, orv::test::PropSnapshot(*m));
            break;
          }
          case 19: {
            // Split a border edge in the ring form at its midpoint.
            if (!m->umfMode || m->coords.count == 0) break;
            std::vector<orv::DuEFace> border;
            for (DuFace* f = m->faceList; f; f = f->next)
              for (int k = 0; k < 3; ++k)
                if (!orv::DuEFace(f, k).IsMutual()) border.push_back(orv::DuEFace(f, k));
            if (border.empty()) break;
            orv::DuEFace const e = border[rng() % border.size()];
            DuFace* const F = e.Face();
            int const a = F->vert[orv::next3(e.Tag())]->index;
            int const b = F->vert[orv::prev3(e.Tag())]->index;
            if (a >= m->coords.count || b >= m->coords.count) break;
            FVector const p = (m->coords[a] + m->coords[b]) * 0.5f;
            int const faces = m->nFaces;
            orv::DuEFace const g = orv::SplitEdgeFace(m.get(), e, p, 0);
            ASSERT_EQ(m->nFaces, faces + 1);
            ASSERT_EQ(g.Face()->vert[2]->index, m->coords.count - 1);
            ASSERT_TRUE(orv::test::IsSound(*m, orv::test::Form::kRing));
            ++splits;
            break;
          }
          case 18:
            for (DuFace* f = m->faceList; f; f = f->next) {
              orv::VRVert v[3];
              m->GetFace(f, v[0], v[1], v[2], 1 | 2 | 4);
            }
            break;
        }
        ASSERT_TRUE(Valid(*m));
      }
    }
  }
  EXPECT_GT(appends, 0);
  EXPECT_GT(splits, 0);
}

}  // namespace
