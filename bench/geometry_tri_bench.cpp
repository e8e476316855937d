// Ear clipping on large polygons: noisy star polygons (corners at even angles, radii 1 + 0.5 u
// with u uniform in [0, 1)) of 1e3, 1e4 and 1e5 corners, through a reused PolygonTriangulator
// and through the one-shot TriangulatePolygon; beside them circles traced on a pixel grid (whole
// coordinates: short collinear runs and straight corners everywhere, the flat-ear path). Throughput
// is in polygon corners per second; the "per_corner" counter (seconds per corner) shows how the
// cost per corner grows with the size.
#include <orv/geometry/polytri.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

std::vector<orv::FPoint> const& NoisyStar(int n) {
  static std::map<int, std::vector<orv::FPoint>> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  std::mt19937 rng(20240612u + unsigned(n));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<orv::FPoint> p(n);
  for (int i = 0; i < n; ++i) {
    double a = 2 * 3.141592653589793 * i / n;
    double r = 1 + 0.5 * u(rng);
    p[i] = orv::FPoint(float(r * std::cos(a)), float(r * std::sin(a)));
  }
  return cache.emplace(n, std::move(p)).first->second;
}

// n corners at even angles on a circle of radius n / 4, rounded to whole numbers.
std::vector<orv::FPoint> const& PixelCircle(int n) {
  static std::map<int, std::vector<orv::FPoint>> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  std::vector<orv::FPoint> p(n);
  for (int i = 0; i < n; ++i) {
    double a = 2 * 3.141592653589793 * i / n;
    p[i] = orv::FPoint(float(std::round(n / 4.0 * std::cos(a))),
                       float(std::round(n / 4.0 * std::sin(a))));
  }
  return cache.emplace(n, std::move(p)).first->second;
}

void Report(benchmark::State& state, int n) {
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  state.counters["per_corner"] = benchmark::Counter(
      double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EarClip_NoisyStar(benchmark::State& state) {
  int n = int(state.range(0));
  std::vector<orv::FPoint> pts = NoisyStar(n);
  orv::aryptr<orv::FPoint> ring(pts.data(), n);
  orv::PolygonTriangulator* tri = orv::CreatePolygonTriangulator();
  tri->AddRef();
  orv::TAry<orv::IVector> out;
  for (auto _ : state) {
    tri->Triangulate(ring, out);
    benchmark::DoNotOptimize(out.data);
  }
  tri->Release();
  Report(state, n);
}
BENCHMARK(BM_EarClip_NoisyStar)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);

void BM_EarClip_NoisyStarOneShot(benchmark::State& state) {
  int n = int(state.range(0));
  std::vector<orv::FPoint> pts = NoisyStar(n);
  orv::aryptr<orv::FPoint> ring(pts.data(), n);
  orv::TAry<orv::IVector> out;
  for (auto _ : state) {
    orv::TriangulatePolygon(ring, out);
    benchmark::DoNotOptimize(out.data);
  }
  Report(state, n);
}
BENCHMARK(BM_EarClip_NoisyStarOneShot)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);

void BM_EarClip_PixelCircle(benchmark::State& state) {
  int n = int(state.range(0));
  std::vector<orv::FPoint> pts = PixelCircle(n);
  orv::aryptr<orv::FPoint> ring(pts.data(), n);
  orv::TAry<orv::IVector> out;
  for (auto _ : state) {
    orv::TriangulatePolygon(ring, out);
    benchmark::DoNotOptimize(out.data);
  }
  Report(state, n);
}
BENCHMARK(BM_EarClip_PixelCircle)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
