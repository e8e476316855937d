// Welding and stitching: exact-duplicate welding of a million points beside meshoptimizer's
// meshopt_generateVertexRemap and CGAL's polygon-soup point merging, welding within a tolerance,
// the incremental filter, and the merge map stitching a grid cut into 64 blocks at 1e5, 1e6 and
// 4e6 triangles (its time per triangle should stay flat: the stitch grows with the mesh, not
// with the square of its border).
//
// Points per second are the items counters. The ratios printed at the end are our time / the
// peer's (below 1: ours is faster). Peers are benchmark-only packages (libmeshoptimizer-dev,
// libcgal-dev); a missing one leaves its runs out.
#include <orv/mesh/dutrans.h>
#include <orv/meshproc/mergemap.h>
#include <orv/meshproc/weld.h>

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#if defined(ORV_BENCH_HAVE_MESHOPT)
#include <meshoptimizer.h>
#endif
#if defined(ORV_BENCH_HAVE_CGAL)
#include <CGAL/Polygon_mesh_processing/repair_polygon_soup.h>
#include <CGAL/Simple_cartesian.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using orv::DuTrans;
using orv::FVector;
using orv::IVector;

constexpr int kPoints = 1000000;

// The corners of a triangulated grid, one point per corner (a polygon soup): every interior
// point is repeated six times, with the same coordinates.
struct Soup {
  std::vector<FVector> points;  // 3 per triangle
};

Soup const& GridSoup() {
  static Soup const soup = [] {
    Soup s;
    int const n = 408;  // 2 x 408^2 triangles = 333,128: just under a million corners
    auto at = [](int x, int y) { return FVector(0.37f * float(x), 0.41f * float(y), 0); };
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        FVector const q[4] = {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)};
        for (int k : {0, 1, 2, 0, 2, 3}) s.points.push_back(q[k]);
      }
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0, 150);
    while (s.points.size() < size_t(kPoints)) s.points.push_back(FVector(u(rng), u(rng), 1));
    return s;
  }();
  return soup;
}

// A million random points, each of 500,000 present twice, in random order.
std::vector<FVector> const& DuplicatedPoints() {
  static std::vector<FVector> const pts = [] {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-100, 100);
    std::vector<FVector> p;
    for (int i = 0; i < kPoints / 2; ++i) p.push_back(FVector(u(rng), u(rng), u(rng)));
    p.insert(p.end(), p.begin(), p.end());
    std::shuffle(p.begin(), p.end(), rng);
    return p;
  }();
  return pts;
}

// A mesh object holding the points as vertices (no faces).
std::unique_ptr<DuTrans> PointMesh(std::vector<FVector> const& pts) {
  auto m = std::make_unique<DuTrans>();
  m->ReserveFacesVerts(0, static_cast<int>(pts.size()));
  m->coords.AbsReserve(static_cast<int>(pts.size()));
  for (size_t i = 0; i < pts.size(); ++i) {
    m->coords.Add(pts[i]);
    m->AddNewVert(0, static_cast<int>(i));
  }
  m->UpdateBBox(true);
  return m;
}

void WeldExact(benchmark::State& state, std::vector<FVector> const& pts) {
  auto m = PointMesh(pts);
  orv::TAry<int> map;
  int welded = 0;
  for (auto _ : state) {
    welded = orv::QuantVecsExact(m.get(), 0, map, 0, 0);
    benchmark::DoNotOptimize(map.data);
  }
  state.counters["unique"] = double(int(pts.size()) - welded);
  state.SetItemsProcessed(state.iterations() * int64_t(pts.size()));
}

void BM_Weld_Duplicates(benchmark::State& state) { WeldExact(state, DuplicatedPoints()); }
BENCHMARK(BM_Weld_Duplicates)->Unit(benchmark::kMillisecond);

void BM_Weld_Soup(benchmark::State& state) { WeldExact(state, GridSoup().points); }
BENCHMARK(BM_Weld_Soup)->Unit(benchmark::kMillisecond);

#if defined(ORV_BENCH_HAVE_MESHOPT)
void MeshoptRemap(benchmark::State& state, std::vector<FVector> const& pts) {
  std::vector<unsigned> remap(pts.size());
  size_t unique = 0;
  for (auto _ : state) {
    unique = meshopt_generateVertexRemap(remap.data(), nullptr, pts.size(), pts.data(), pts.size(),
                                         sizeof(FVector));
    benchmark::DoNotOptimize(remap.data());
  }
  state.counters["unique"] = double(unique);
  state.SetItemsProcessed(state.iterations() * int64_t(pts.size()));
}

void BM_Meshopt_Duplicates(benchmark::State& state) { MeshoptRemap(state, DuplicatedPoints()); }
BENCHMARK(BM_Meshopt_Duplicates)->Unit(benchmark::kMillisecond);

void BM_Meshopt_Soup(benchmark::State& state) { MeshoptRemap(state, GridSoup().points); }
BENCHMARK(BM_Meshopt_Soup)->Unit(benchmark::kMillisecond);
#endif

// Polygon-soup merging: the points welded and the triangles' indices rewritten. CGAL merges in
// place, so both sides start each round from a fresh copy of the soup (not timed).
void BM_WeldSoup_Merge(benchmark::State& state) {
  std::vector<FVector> const& pts = GridSoup().points;
  auto m = PointMesh(pts);
  orv::TAry<int> map;
  std::vector<int> tris(pts.size());
  for (auto _ : state) {
    orv::QuantVecsExact(m.get(), 0, map, 0, 0);
    for (size_t i = 0; i < tris.size(); ++i) tris[i] = map.data[i];
    benchmark::DoNotOptimize(tris.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(pts.size()));
}
BENCHMARK(BM_WeldSoup_Merge)->Unit(benchmark::kMillisecond);

#if defined(ORV_BENCH_HAVE_CGAL)
void BM_CgalSoup_Merge(benchmark::State& state) {
  using Point = CGAL::Simple_cartesian<double>::Point_3;
  std::vector<FVector> const& pts = GridSoup().points;
  size_t unique = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Point> points;
    points.reserve(pts.size());
    for (FVector const& p : pts) points.emplace_back(p.x, p.y, p.z);
    std::vector<std::array<std::size_t, 3>> polygons(pts.size() / 3);
    for (size_t t = 0; t < polygons.size(); ++t) polygons[t] = {3 * t, 3 * t + 1, 3 * t + 2};
    state.ResumeTiming();
    CGAL::Polygon_mesh_processing::merge_duplicate_points_in_polygon_soup(points, polygons);
    unique = points.size();
    benchmark::DoNotOptimize(polygons.data());
  }
  state.counters["unique"] = double(unique);
  state.SetItemsProcessed(state.iterations() * int64_t(pts.size()));
}
BENCHMARK(BM_CgalSoup_Merge)->Unit(benchmark::kMillisecond);
#endif

// Welding within a tolerance (the 27-cell search) and the incremental filter on the points of
// the duplicate set moved a little: each is close to its twin.
std::vector<FVector> const& NearPoints() {
  static std::vector<FVector> const pts = [] {
    std::vector<FVector> p = DuplicatedPoints();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1e-3f, 1e-3f);
    for (FVector& q : p) q = q + FVector(u(rng), u(rng), u(rng));
    return p;
  }();
  return pts;
}

void BM_Weld_WithinTolerance(benchmark::State& state) {
  auto m = PointMesh(NearPoints());
  orv::TAry<int> map;
  for (auto _ : state) {
    orv::QuantVecsExact(m.get(), 0.01f, map, 0, 0);
    benchmark::DoNotOptimize(map.data);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(NearPoints().size()));
}
BENCHMARK(BM_Weld_WithinTolerance)->Unit(benchmark::kMillisecond);

void BM_VecFilter_Add(benchmark::State& state) {
  std::vector<FVector> pts = NearPoints();
  for (FVector& p : pts) p = (p + FVector(100, 100, 100)) * (1.0f / 200.0f);  // the unit cube
  orv::VecFilter filter;
  for (auto _ : state) {
    filter.Flush();
    filter.Init(0.01f / 200.0f);
    for (FVector const& p : pts) benchmark::DoNotOptimize(filter.Add(p));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(pts.size()));
}
BENCHMARK(BM_VecFilter_Add)->Unit(benchmark::kMillisecond);

// ---- Stitching a grid of 2 n^2 triangles cut into 8 x 8 blocks.

// A grid of about `triangles` triangles cut into blocks: 8 x 8 blocks when tile is 0, else
// blocks of tile x tile quads (a border in proportion to the mesh).
std::unique_ptr<DuTrans> const& CutGrid(int triangles, int tile) {
  static std::map<std::pair<int, int>, std::unique_ptr<DuTrans>> cache;
  std::unique_ptr<DuTrans>& m = cache[{triangles, tile}];
  if (m) return m;
  int n = 1;
  while (2 * int64_t(n) * n < triangles) ++n;
  int const block = tile > 0 ? tile : (n + 7) / 8;
  int const perRow = (n + block - 1) / block;
  // Each block numbers its own copies of the points it uses.
  std::map<std::pair<int, int>, int> copyOf;
  std::vector<FVector> pts;
  std::vector<IVector> tris;
  auto vertex = [&](int piece, int x, int y) {
    auto [it, isNew] = copyOf.emplace(std::make_pair(piece, y * (n + 1) + x), int(pts.size()));
    if (isNew) pts.push_back(FVector(float(x), float(y), 0.01f * float((x * 7 + y * 3) % 5)));
    return it->second;
  };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      int const piece = (x / block) + perRow * (y / block);
      int const a = vertex(piece, x, y), b = vertex(piece, x + 1, y);
      int const c = vertex(piece, x + 1, y + 1), d = vertex(piece, x, y + 1);
      tris.push_back(IVector(a, b, c));
      tris.push_back(IVector(a, c, d));
    }
  m = std::make_unique<DuTrans>();
  m->coords.AbsReserve(int(pts.size()));
  for (FVector const& p : pts) m->coords.Add(p);
  m->AddFaces(orv::aryptr<IVector>(tris.data(), int(tris.size())));
  return m;
}

// One merge-map run per round on a fresh copy of the cut grid (the copy is not timed): the
// search alone (FindMerges), or the search and MoveMerged. Items are triangles: a flat rate over
// the sizes means time in proportion to the mesh. In 64 blocks the border grows as the square
// root of the mesh; in tiles of 8 x 8 quads it grows with the mesh, so that a cost quadratic in
// the border would show as a rate falling with the size.
void RunMergeMap(benchmark::State& state, bool stitch, bool timeMove, int tile = 0) {
  std::unique_ptr<DuTrans> const& pieces = CutGrid(static_cast<int>(state.range(0)), tile);
  int found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<DuTrans>(*pieces);
    state.ResumeTiming();
    orv::DuMergeMap* map = orv::CreateMergeMap(m.get());
    found = map->FindMerges(0.05f, false, stitch);
    if (!timeMove) state.PauseTiming();
    map->MoveMerged();
    delete map;
    if (timeMove) state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.counters[stitch ? "pairs" : "merged"] = found;
  state.SetItemsProcessed(state.iterations() * int64_t(pieces->nFaces));
}

void BM_MergeMap_Search64(benchmark::State& state) { RunMergeMap(state, true, false); }
void BM_MergeMap_Stitch64(benchmark::State& state) { RunMergeMap(state, true, true); }
void BM_MergeMap_Weld64(benchmark::State& state) { RunMergeMap(state, false, true); }
void BM_MergeMap_StitchTiles(benchmark::State& state) { RunMergeMap(state, true, true, 8); }
BENCHMARK(BM_MergeMap_Search64)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeMap_Stitch64)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeMap_Weld64)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeMap_StitchTiles)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return orv::bench::RunWithRatios(argc, argv,
                                   {{"BM_Weld_Duplicates", "BM_Meshopt_Duplicates"},
                                    {"BM_Weld_Soup", "BM_Meshopt_Soup"},
                                    {"BM_WeldSoup_Merge", "BM_CgalSoup_Merge"}});
}
