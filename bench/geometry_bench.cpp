// The 3x3 symmetric eigen solver of Tensor and the quaternion operations of CRotation, beside
// Eigen 3 on the same inputs: SelfAdjointEigenSolver<Matrix3d>::computeDirect (Eigen's closed
// form for 3x3) and Quaternionf. The ratios printed at the end are our time / Eigen's time:
// below 1, ours is faster. Without Eigen only our own benchmarks run.
#include <orv/geometry/ort.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/tensor.h>

#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#if defined(ORV_BENCH_HAVE_EIGEN)
#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Length of each input list and also the upper end of the Range calls, which step 64, 512, 4096.
// The benchmarks index the lists unchecked up to state.range(0), so a larger Range needs a larger
// value here.
constexpr int kMaxItems = 4096;

// Symmetric matrices R^T diag(a, b, c) R with random rotations and spectra, built once.
std::vector<orv::Tensor> const& Matrices() {
  // Built on the first call. The benchmarks fetch the list ahead of their timed loops, so its cost
  // isn't measured.
  static std::vector<orv::Tensor> const m = [] {
    std::mt19937 rng(20240612);
    std::normal_distribution<double> n(0.0, 1.0);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    std::vector<orv::Tensor> v;
    for (int i = 0; i < kMaxItems; ++i) {
      // Four independent normal draws scaled to unit length give a uniformly distributed unit
      // quaternion, so no rotation axis is favoured.
      double x = n(rng), y = n(rng), z = n(rng), w = n(rng);
      double l = std::sqrt(x * x + y * y + z * z + w * w);
      orv::Ort r;
      r.SetFromQuaternion(x / l, y / l, z / l, w / l);
      // The diagonal entries are the eigenvalues, unsorted and of either sign within [-10, 10).
      // Turning d by the orthogonal r keeps them, up to rounding.
      orv::Tensor d(u(rng), 0, 0, 0, u(rng), 0, 0, 0, u(rng));
      orv::Tensor s = r.Transposed().Dot(d).Dot(r);
      // Rounding in the two products can leave mirrored entries slightly different. Copying 1, 2
      // and 5 over 3, 6 and 7 makes the matrix exactly symmetric, so a solver that reads just one
      // triangle, as Eigen's does, sees the same matrix as one that reads both.
      s.m[3] = s.m[1], s.m[6] = s.m[2], s.m[7] = s.m[5];
      v.push_back(s);
    }
    return v;
  }();
  return m;
}

std::vector<orv::CRotation> const& Rotations() {
  static std::vector<orv::CRotation> const r = [] {
    std::mt19937 rng(20240613);
    std::normal_distribution<float> n(0.0f, 1.0f);
    std::vector<orv::CRotation> v;
    for (int i = 0; i < kMaxItems; ++i) {
      orv::CRotation q;
      q.SetQuaternion(n(rng), n(rng), n(rng), n(rng));
      q.Normalize();
      v.push_back(q);
    }
    return v;
  }();
  return r;
}

std::vector<orv::FVector> const& Vectors() {
  static std::vector<orv::FVector> const p = [] {
    std::mt19937 rng(20240614);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    std::vector<orv::FVector> v;
    for (int i = 0; i < kMaxItems; ++i) v.emplace_back(u(rng), u(rng), u(rng));
    return v;
  }();
  return p;
}

void BM_Tensor_EigenSystem(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  auto const& m = Matrices();
  // Declared outside the timed loop and overwritten by each solve.
  orv::DVector vecs[3], vals;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      m[size_t(i)].EigenSystem(vecs, &vals);
      // Marks the result as used; otherwise the compiler could drop a solve whose output nobody
      // reads.
      benchmark::DoNotOptimize(vecs);
      benchmark::DoNotOptimize(vals);
    }
  }
  // Counts matrices, not passes over the list, so rates for different n compare directly.
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Tensor_EigenValues(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  auto const& m = Matrices();
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      orv::DVector vals = m[size_t(i)].DEigenValues();
      benchmark::DoNotOptimize(vals);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// q := q r over the list, renormalised at every step.
void BM_CRotation_ModelRotate(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  auto const& r = Rotations();
  for (auto _ : state) {
    // Starts afresh in each pass. Every step needs the previous q, so this times a dependent
    // chain, and consuming the final q is enough to keep all the steps alive.
    orv::CRotation q;
    for (int i = 0; i < n; ++i) q.ModelRotate(r[size_t(i)]);
    benchmark::DoNotOptimize(q);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_CRotation_Apply(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  auto const& p = Vectors();
  // One fixed rotation for all vectors. Unlike the chain above, the calls don't depend on each
  // other.
  orv::CRotation const q = Rotations()[0];
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      orv::FVector v = q.Apply(p[size_t(i)]);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The name after BM_ is repeated after BM_Eigen3_ in the peer's registration, with the same sizes,
// so that each run has a counterpart for its ratio.
BENCHMARK(BM_Tensor_EigenSystem)->RangeMultiplier(8)->Range(64, kMaxItems);
BENCHMARK(BM_Tensor_EigenValues)->RangeMultiplier(8)->Range(64, kMaxItems);
BENCHMARK(BM_CRotation_ModelRotate)->RangeMultiplier(8)->Range(64, kMaxItems);
BENCHMARK(BM_CRotation_Apply)->RangeMultiplier(8)->Range(64, kMaxItems);

#if defined(ORV_BENCH_HAVE_EIGEN)

std::vector<Eigen::Matrix3d> const& EigenMatrices() {
  static std::vector<Eigen::Matrix3d> const m = [] {
    std::vector<Eigen::Matrix3d> v;
    for (orv::Tensor const& t : Matrices()) {
      Eigen::Matrix3d e;
      // The comma initialiser fills row by row although Eigen stores columns first by default; for
      // these symmetric matrices the two orders agree anyway.
      e << t.m[0], t.m[1], t.m[2], t.m[3], t.m[4], t.m[5], t.m[6], t.m[7], t.m[8];
      v.push_back(e);
    }
    return v;
  }();
  return m;
}

std::vector<Eigen::Quaternionf> const& EigenRotations() {
  static std::vector<Eigen::Quaternionf> const r = [] {
    std::vector<Eigen::Quaternionf> v;
    // Eigen's constructor takes w first, so passing x, y, z, w in storage order would build
    // different rotations.
    for (orv::CRotation const& q : Rotations()) v.emplace_back(q.w, q.x, q.y, q.z);
    return v;
  }();
  return r;
}

void BM_Eigen3_Tensor_EigenSystem(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  auto const& m = EigenMatrices();
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      // The flag must ask for eigenvectors, since eigenvectors() may only be read after a solve
      // that computed them.
      solver.computeDirect(m[size_t(i)], Eigen::ComputeEigenvectors);
      benchmark::DoNotOptimize(solver.eigenvectors().data());
      benchmark::DoNotOptimize(solver.eigenvalues().data());
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Eigen3_Tensor_EigenValues(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  auto const& m = EigenMatrices();
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      // Skips the eigenvector work, to match DEigenValues; only eigenvalues() may be read
      // afterwards.
      solver.computeDirect(m[size_t(i)], Eigen::EigenvaluesOnly);
      benchmark::DoNotOptimize(solver.eigenvalues().data());
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Eigen3_CRotation_ModelRotate(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  auto const& r = EigenRotations();
  for (auto _ : state) {
    Eigen::Quaternionf q = Eigen::Quaternionf::Identity();
    for (int i = 0; i < n; ++i) {
      q = q * r[size_t(i)];
      // Part of the comparison: the CRotation chain renormalises at every step, so leaving this
      // out would give Eigen less work.
      q.normalize();
    }
    benchmark::DoNotOptimize(q.coeffs().data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Eigen3_CRotation_Apply(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  auto const& p = Vectors();
  Eigen::Quaternionf const q = EigenRotations()[0];
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      orv::FVector const& s = p[size_t(i)];
      // Eigen's product assumes a unit quaternion, which Rotations() provides by normalising.
      // Building the Vector3f from s is inside the timed loop.
      Eigen::Vector3f v = q * Eigen::Vector3f(s.x, s.y, s.z);
      benchmark::DoNotOptimize(v.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_Eigen3_Tensor_EigenSystem)->RangeMultiplier(8)->Range(64, kMaxItems);
BENCHMARK(BM_Eigen3_Tensor_EigenValues)->RangeMultiplier(8)->Range(64, kMaxItems);
BENCHMARK(BM_Eigen3_CRotation_ModelRotate)->RangeMultiplier(8)->Range(64, kMaxItems);
BENCHMARK(BM_Eigen3_CRotation_Apply)->RangeMultiplier(8)->Range(64, kMaxItems);

#endif

}  // namespace

int main(int argc, char** argv) {
  // Pairs by prefix: BM_Tensor_EigenSystem/64 belongs with BM_Eigen3_Tensor_EigenSystem/64.
  return orv::bench::RunWithRatios(argc, argv, {{"BM_", "BM_Eigen3_"}});
}
