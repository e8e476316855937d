/*
 * Compares the face normals that FaceNormalCorrector leaves behind with a dense direct solve of
 * the same least-squares system, then covers inputs where nothing may change, reuse of one
 * corrector, and the step limit. Most tests build a mesh with Prepared, disturb its shared normals
 * with TiltNormals, snapshot the face normals, run Correct and compare. Correct writes into the
 * mesh's own faceNorms, so snapshots and the reference solution have to be taken before it runs.
 * The results are read back by face index.
 */
#include <orv/meshproc/normalfix.h>

#include <orv/mesh/dutrans.h>
#include <orv/mesh/normals.h>

#include "support/dutrans_support.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

using orv::DuFace;
using orv::DuTrans;
using orv::FaceNormalCorrector;
using orv::FVector;
using orv::test::MakeDuTrans;

std::vector<FVector> FaceNormals(DuTrans const& m) {
  return {m.faceNorms.begin(), m.faceNorms.end()};
}

// What Correct must leave alone.
struct Untouched {
  // These are copies compared with exact equality, so even a rounding-size change to a shared
  // normal counts as a difference.
  std::vector<FVector> normals;
  std::vector<orv::IVector> normIdx;
  bool normsValid, faceNormsValid;

  explicit Untouched(DuTrans const& m)
      : normals(m.normals.begin(), m.normals.end()),
        normIdx(m.normIdx.begin(), m.normIdx.end()),
        normsValid(m.normsValid),
        faceNormsValid(m.faceNormsValid) {}
  bool operator==(Untouched const& o) const {
    return normals == o.normals && normIdx == o.normIdx && normsValid == o.normsValid &&
           faceNormsValid == o.faceNormsValid;
  }
};

// The crease angle has to be set before ComputeNorms, because it decides which corners share a
// normal and so the contents of normals and normIdx.
std::unique_ptr<DuTrans> Prepared(orv::test::TestMesh const& t, float crease) {
  auto m = MakeDuTrans(t);
  m->creaseAngle = crease;
  m->ComputeNorms(false);
  return m;
}

// Solves the corrections directly: with W_F the corner angles of face F summed per normal index,
// S = lambda I + sum W_F W_F^T, b_w = P_w (- sum over the corners of normal w of a_k f_F), and
// the corrections restricted to the tangent planes (P_w = I - n_w n_w^T): the dense system
// P (S x I) P x + (I - P) x = b, by Gaussian elimination. Returns the corrected face normals.
std::vector<FVector> ReferenceCorrection(DuTrans& m, double lambda) {
  int const n = m.normals.count;
  orv::TAry<FVector> angles;
  // The angles are stored by face index, so the array spans the highest index in use and not just
  // the number of faces.
  angles.SetSize(m.GetFIndSpan());
  angles.Fill(FVector(0, 0, 0));
  orv::ComputeFWeights(&m, m.coords, angles);
  std::vector<std::vector<double>> S(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) S[i][i] = lambda;
  std::vector<orv::DVector> b(n, orv::DVector(0, 0, 0));
  for (DuFace* f = m.faceList; f; f = f->next) {
    // Corners of one face that share a normal are merged before the outer product. With angles 0.5
    // and 1 on the same normal, the diagonal entry gains 1.5 * 1.5 = 2.25, whereas separate
    // entries would give 0.25 + 1 = 1.25.
    std::vector<std::pair<int, double>> w;
    for (int k = 0; k < 3; ++k) {
      int const j = m.normIdx[f->index][k];
      double const a = angles[f->index][k];
      b[j] -= orv::ToDVector(m.faceNorms[f->index]) * a;
      bool found = false;
      for (auto& e : w)
        if (e.first == j) e.second += a, found = true;
      if (!found) w.push_back({j, a});
    }
    for (auto const& p : w)
      for (auto const& q : w) S[p.first][q.first] += p.second * q.second;
  }
  int const N = 3 * n;
  std::vector<std::vector<double>> M(N, std::vector<double>(N + 1, 0.0));
  auto proj = [&](int w, int r, int c) {
    orv::DVector const nv = orv::ToDVector(m.normals[w]);
    return (r == c ? 1.0 : 0.0) - nv[r] * nv[c];
  };
  for (int u = 0; u < n; ++u)
    for (int v = 0; v < n; ++v)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          double s = 0;
          for (int t = 0; t < 3; ++t) s += proj(u, r, t) * S[u][v] * proj(v, t, c);
          // P S P vanishes along the normal, which alone would leave the matrix singular. Adding I
          // - P on the diagonal blocks fills that direction and forces the correction's normal
          // component to zero.
          if (u == v) s += (r == c ? 1.0 : 0.0) - proj(u, r, c);
          M[3 * u + r][3 * v + c] = s;
        }
  for (int u = 0; u < n; ++u) {
    orv::DVector const nv = orv::ToDVector(m.normals[u]);
    // The right side loses its normal part as well: b = (1, 2, 3) with n = (0, 0, 1) becomes (1,
    // 2, 0).
    orv::DVector const bt = b[u] - nv * b[u].Dot(nv);
    for (int r = 0; r < 3; ++r) M[3 * u + r][N] = bt[r];
  }
  for (int col = 0; col < N; ++col) {
    int piv = col;
    for (int r = col + 1; r < N; ++r)
      if (std::fabs(M[r][col]) > std::fabs(M[piv][col])) piv = r;
    std::swap(M[col], M[piv]);
    // Rows above the pivot are cleared too, so the matrix ends up diagonal and each unknown is its
    // right side over its diagonal entry, with no back substitution.
    for (int r = 0; r < N; ++r) {
      if (r == col) continue;
      // The factor is taken before the inner loop, which overwrites M[r][col] in its first pass.
      double const f = M[r][col] / M[col][col];
      for (int c = col; c <= N; ++c) M[r][c] -= f * M[col][c];
    }
  }
  std::vector<FVector> out = FaceNormals(m);
  for (DuFace* f = m.faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      int const j = m.normIdx[f->index][k];
      FVector const x(float(M[3 * j][N] / M[3 * j][3 * j]),
                      float(M[3 * j + 1][N] / M[3 * j + 1][3 * j + 1]),
                      float(M[3 * j + 2][N] / M[3 * j + 2][3 * j + 2]));
      out[static_cast<size_t>(f->index)] += x * angles[f->index][k];
    }
  return out;
}

// Shared normals that the mesh's own computation would give are angle-weighted sums of its face
// normals, which leave nothing to correct; normals from elsewhere (a file, the host) differ.
// This tilts each shared normal a little, as such normals would be.
void TiltNormals(DuTrans& m) {
  // The tilt depends only on the index, so two equal meshes get identical normals. The result is
  // normalised again because the projection I - n n^T needs unit normals.
  for (int i = 0; i < m.normals.count; ++i) {
    float const k = static_cast<float>(i);
    FVector const d(0.2f * std::sin(k), 0.15f * std::cos(3 * k), 0.1f * std::sin(7 * k));
    m.normals[i] = (m.normals[i] + d).Normalized();
  }
}

TEST(FaceNormalCorrectorTest, MatchesADirectSolveAndTouchesOnlyFaceNormals) {
  auto m = Prepared(orv::test::Icosphere(1), 60);
  TiltNormals(*m);
  ASSERT_EQ(m->normals.count, 12);
  ASSERT_EQ(m->normIdx.count, 20);
  std::vector<FVector> const before = FaceNormals(*m);
  Untouched const kept(*m);
  std::vector<FVector> const expect = ReferenceCorrection(*m, 1e-4);
  FaceNormalCorrector fix;
  fix.Correct(m.get());
  EXPECT_GT(fix.LastIterations(), 0);
  // 36 is the number of unknowns: three components for each of the 12 normals.
  EXPECT_LE(fix.LastIterations(), 36);
  EXPECT_TRUE(Untouched(*m) == kept);
  double change = 0, err = 0, lenBefore = 0, lenAfter = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    change += (m->faceNorms[static_cast<int>(i)] - before[i]).Sqr();
    err += (m->faceNorms[static_cast<int>(i)] - expect[i]).Sqr();
    lenBefore += before[i].Sqr();
    lenAfter += m->faceNorms[static_cast<int>(i)].Sqr();
  }
  EXPECT_GT(change, 1e-4);  // they did change
  // The error is measured against the size of the correction, so a corrector that changed almost
  // nothing would fail here even if the corrections were small.
  EXPECT_LT(std::sqrt(err), 1e-3 * std::sqrt(change));
  EXPECT_LT(lenAfter, lenBefore);  // the least-squares residual went down
}

TEST(FaceNormalCorrectorTest, APlaneNeedsNoStep) {
  auto m = Prepared(orv::test::Grid(3, 3), 60);
  std::vector<FVector> const before = FaceNormals(*m);
  FaceNormalCorrector fix;
  fix.Correct(m.get());
  // On a plane the sums of face normals are parallel to the shared normals, so their tangential
  // part, the right side of the system, is zero from the start.
  EXPECT_EQ(fix.LastIterations(), 0);
  EXPECT_EQ(FaceNormals(*m), before);
}

TEST(FaceNormalCorrectorTest, OutsideItsDomainNothingChanges) {
  FaceNormalCorrector fix;
  DuTrans empty;
  fix.Correct(&empty);
  EXPECT_EQ(fix.LastIterations(), 0);
  EXPECT_EQ(empty.faceNorms.count, 0);
  for (float crease : {180.0f, 0.0f}) {  // per-vertex normals, flat shading
    SCOPED_TRACE(crease);
    auto m = Prepared(orv::test::Icosphere(1), crease);
    std::vector<FVector> const before = FaceNormals(*m);
    fix.Correct(m.get());
    EXPECT_EQ(FaceNormals(*m), before);
  }
}

TEST(FaceNormalCorrectorTest, ReusedCorrectorEqualsAFreshOne) {
  orv::test::TestMesh const s = orv::test::Icosphere(2);
  auto a = Prepared(s, 60), b = Prepared(s, 60), c = Prepared(orv::test::Grid(2, 2), 60);
  TiltNormals(*a);
  TiltNormals(*b);
  TiltNormals(*c);
  FaceNormalCorrector reused, fresh;
  // The reused corrector first handles a smaller mesh, so anything it carried over would show up
  // in the exact comparison with the fresh one.
  reused.Correct(c.get());
  reused.Correct(a.get());
  fresh.Correct(b.get());
  EXPECT_EQ(FaceNormals(*a), FaceNormals(*b));
  EXPECT_EQ(reused.LastIterations(), fresh.LastIterations());
}

TEST(FaceNormalCorrectorTest, RemovedFacesAndSparseIndices) {
  auto m = MakeDuTrans(orv::test::Icosphere(2));
  // One face far beyond the face count, one flagged removed.
  DuFace* const far = m->faceList;
  // The index and the flag are changed before ComputeNorms, so that the normal arrays already span
  // index 500 when Correct reads them. Prepared would compute the normals too early for this.
  far->index = 500;
  DuFace* const removed = far->next;
  removed->flags |= orv::kDuRemoved;
  m->creaseAngle = 60;
  m->ComputeNorms(false);
  TiltNormals(*m);
  FVector const removedBefore = m->faceNorms[removed->index];
  FVector const farBefore = m->faceNorms[500];
  FaceNormalCorrector fix;
  fix.Correct(m.get());
  EXPECT_EQ(m->faceNorms[removed->index], removedBefore);
  EXPECT_NE(m->faceNorms[500], farBefore);
}

TEST(FaceNormalCorrectorTest, StepsAreCapped) {
  auto m = Prepared(orv::test::Icosphere(6), 60);
  TiltNormals(*m);
  int const n = m->normals.count;
  // With 334 normals there are 1002 unknowns, so from there on the limit of 1000 steps lies below
  // the size of the system.
  ASSERT_GT(n, 333);
  FaceNormalCorrector fix;
  fix.Correct(m.get());
  EXPECT_GT(fix.LastIterations(), 0);
  EXPECT_LE(fix.LastIterations(), 1000);
}

}  // namespace
