// Delaunay triangulation throughput, in points per second, beside the peers a user might pick
// instead: CGAL's Delaunay_triangulation_2 inserting a range (it sorts the range spatially
// first), CGAL's Delaunay_triangulation_on_sphere_2 and qhull's convex hull for points on the
// sphere, and CGAL's constrained Delaunay triangulation for a star polygon (inserted as one
// closed polyline) and for separate constraint segments that cross each other (points per second
// count both ends of every segment). Inputs are made once from fixed seeds outside the timed loops;
// every run builds the whole triangulation and destroys it. The table after the runs gives our time
// over the peer's (below 1: ours is faster; 0.67 or below: at least 1.5 times the peer's
// throughput).
#include <orv/meshproc/delaunay.h>
#include <orv/meshproc/triangline.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench_ratio.h"

#ifdef ORV_BENCH_HAVE_CGAL
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_triangulation_on_sphere_2.h>
#include <CGAL/Delaunay_triangulation_on_sphere_traits_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#endif

#ifdef ORV_BENCH_HAVE_QHULL
extern "C" {
#include <libqhull_r/qhull_ra.h>
}
#endif

namespace {

// The value takes part in both the cache key and the seed in PlanePoints, so renumbering the kinds
// changes the generated points. For n = 100000 the seeds are 20340701 for kUniform and 20340708
// for kClustered.
enum Kind { kUniform, kClustered };

// Both libraries' plane runs call this with the same n and kind and so triangulate the same set.
// The returned reference points into a static map, whose nodes do not move when other sizes are
// added, so it stays valid until the program ends.
std::vector<orv::FPoint> const& PlanePoints(int n, Kind kind) {
  static std::map<std::pair<int, int>, std::vector<orv::FPoint>> cache;
  auto key = std::make_pair(n, int(kind));
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  std::mt19937 rng(20240701u + unsigned(n) + 7u * unsigned(kind));
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<orv::FPoint> p(n);
  if (kind == kUniform) {
    for (auto& q : p) q = orv::FPoint(u(rng), u(rng));
  } else {
    // 1000 Gaussian clusters of very different spreads.
    std::vector<orv::FPoint> centre(1000);
    std::vector<float> spread(1000);
    for (int i = 0; i < 1000; ++i) {
      centre[i] = orv::FPoint(u(rng), u(rng));
      // The exponent runs from -1 down to almost -5, so spreads lie between 0.1 and about 0.00001,
      // evenly on a log scale: u = 0.5 gives 10^-3 = 0.001.
      spread[i] = std::pow(10.0f, -1.0f - 4.0f * u(rng));
    }
    std::normal_distribution<float> g(0.0f, 1.0f);
    for (int i = 0; i < n; ++i) {
      int const c = int(rng() % 1000u);
      // Nothing clips the Gaussian tails, so clustered points may fall outside the unit square. In
      // the tightest clusters two points can also round to the same float pair, so the set may
      // hold duplicates.
      p[i] = orv::FPoint(centre[c].x + spread[c] * g(rng), centre[c].y + spread[c] * g(rng));
    }
  }
  return cache.emplace(key, std::move(p)).first->second;
}

// Three independent normal deviates have a density that depends on the distance from the origin
// alone, so dividing by the length gives directions uniform over the sphere, with no crowding at
// the poles.
std::vector<orv::FVector> const& SpherePoints(int n) {
  static std::map<int, std::vector<orv::FVector>> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  std::mt19937 rng(20240702u + unsigned(n));
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<orv::FVector> p(n);
  for (auto& q : p) {
    double x = g(rng), y = g(rng), z = g(rng);
    double const l = std::sqrt(x * x + y * y + z * z);
    // Rounding to float leaves each point off the unit sphere by roughly 1e-7, which is why the
    // CGAL run normalises again in double.
    q = orv::FVector(float(x / l), float(y / l), float(z / l));
  }
  return cache.emplace(n, std::move(p)).first->second;
}

// A star-shaped polygon of n corners at even angles, radii 1 + 0.5 u with u uniform in [0, 1).
std::vector<orv::FPoint> const& StarPolygon(int n) {
  static std::map<int, std::vector<orv::FPoint>> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  std::mt19937 rng(20240703u + unsigned(n));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<orv::FPoint> p(n);
  for (int i = 0; i < n; ++i) {
    double const a = 2 * 3.141592653589793 * i / n;
    double const r = 1 + 0.5 * u(rng);
    // The angle grows with i and the radius stays between 1 and 1.5, so the outline goes round the
    // origin once and its edges do not cross. The constrained star runs therefore measure edge
    // insertion without crossings.
    p[i] = orv::FPoint(float(r * std::cos(a)), float(r * std::sin(a)));
  }
  return cache.emplace(n, std::move(p)).first->second;
}

// n segments in the unit square, each from a uniform point in a uniform direction with a
// length of 2 / sqrt(n) (clipped to the square): a few crossings per segment.
std::vector<orv::FPoint> const& Segments(int n) {
  static std::map<int, std::vector<orv::FPoint>> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  std::mt19937 rng(20240704u + unsigned(n));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // Tying the length to 1 / sqrt(n) keeps the crossings per segment about constant as n changes.
  // For n = 10000 the length is 0.02, and a segment meets about 2 n len^2 / pi = 2.5 others, a
  // little fewer near the border.
  double const len = 2 / std::sqrt(double(n));
  std::vector<orv::FPoint> p;
  for (int i = 0; i < n; ++i) {
    double const x = u(rng), y = u(rng), a = 2 * 3.141592653589793 * u(rng);
    // Each coordinate is clamped on its own: x = 0.99 with a = 0 would end at 1.01 and ends at 1.
    // Both ends thus stay within the box that the constrained run passes to SetBBox.
    double const x1 = std::min(1.0, std::max(0.0, x + len * std::cos(a)));
    double const y1 = std::min(1.0, std::max(0.0, y + len * std::sin(a)));
    // Ends are stored side by side, so segment i is entries 2i and 2i + 1 and the vector holds 2n
    // points. Both segment benchmarks index it that way.
    p.push_back(orv::FPoint(float(x), float(y)));
    p.push_back(orv::FPoint(float(x1), float(y1)));
  }
  return cache.emplace(n, std::move(p)).first->second;
}

// Here n is the number of input points per iteration, not of segments or of resulting vertices;
// the segment runs pass 2 * n for that reason.
void Report(benchmark::State& state, int n) {
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// ---- Ours.

void BM_Orv_Plane(benchmark::State& state, Kind kind) {
  int const n = int(state.range(0));
  std::vector<orv::FPoint> const& p = PlanePoints(n, kind);
  // The cast only satisfies a constructor that takes a non-const pointer. The points belong to the
  // shared cache, which the peer's run reads too, so they must not be modified through this array.
  orv::TAry<orv::FPoint> pts(const_cast<orv::FPoint*>(p.data()), n, false);
  int verts = 0;
  for (auto _ : state) {
    std::unique_ptr<orv::DuPlaneTriang> t(orv::TriangulatePoints(pts));
    verts = t->nVerts;
    benchmark::DoNotOptimize(verts);
  }
  state.counters["verts"] = verts;
  Report(state, n);
}
// The pairs in main are name prefixes, so what follows the prefix, here Uniform, and the arguments
// have to be the same for ours and the peer.
void BM_OrvPlane_Uniform(benchmark::State& s) { BM_Orv_Plane(s, kUniform); }
void BM_OrvPlane_Clustered(benchmark::State& s) { BM_Orv_Plane(s, kClustered); }
BENCHMARK(BM_OrvPlane_Uniform)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrvPlane_Clustered)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_OrvSphere_Uniform(benchmark::State& state) {
  int const n = int(state.range(0));
  std::vector<orv::FVector> const& p = SpherePoints(n);
  orv::TAry<orv::FVector> pts(const_cast<orv::FVector*>(p.data()), n, false);
  int verts = 0;
  for (auto _ : state) {
    std::unique_ptr<orv::DuTriang> t(orv::TriangulateFVectors(pts, 0));
    verts = t->nVerts;
    benchmark::DoNotOptimize(verts);
  }
  state.counters["verts"] = verts;
  Report(state, n);
}
BENCHMARK(BM_OrvSphere_Uniform)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_OrvConstrained_Star(benchmark::State& state) {
  int const n = int(state.range(0));
  std::vector<orv::FPoint> const& p = StarPolygon(n);
  orv::aryptr<orv::FPoint> pts(const_cast<orv::FPoint*>(p.data()), n);
  int faces = 0;
  for (auto _ : state) {
    orv::TriangLine tl;
    tl.AddLine(pts, true);
    faces = tl.triangulation->nFaces;
    benchmark::DoNotOptimize(faces);
  }
  state.counters["faces"] = faces;
  Report(state, n);
}
BENCHMARK(BM_OrvConstrained_Star)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_OrvConstrained_Segments(benchmark::State& state) {
  int const n = int(state.range(0));
  std::vector<orv::FPoint> const& p = Segments(n);
  int crossings = 0;
  for (auto _ : state) {
    orv::TriangLine tl;
    // The box is set before the first line goes in. The unit square covers every endpoint because
    // Segments clamps them to it.
    tl.SetBBox(orv::TPBBox<float>(0, 0, 1, 1));
    // Segments go in one call at a time, so each is added to the triangulation left by the earlier
    // ones, and crossings arise as the later segment arrives.
    for (int i = 0; i < n; ++i)
      tl.AddLine(orv::aryptr<orv::FPoint>(const_cast<orv::FPoint*>(&p[2 * size_t(i)]), 2), false);
    crossings = tl.lineCrossings;
    benchmark::DoNotOptimize(crossings);
  }
  state.counters["crossings"] = crossings;
  Report(state, 2 * n);
}
BENCHMARK(BM_OrvConstrained_Segments)->Arg(10000)->Unit(benchmark::kMillisecond);

// ---- CGAL.

#ifdef ORV_BENCH_HAVE_CGAL
using K = CGAL::Exact_predicates_inexact_constructions_kernel;

void BM_Cgal_Plane(benchmark::State& state, Kind kind) {
  int const n = int(state.range(0));
  std::vector<orv::FPoint> const& p = PlanePoints(n, kind);
  std::vector<K::Point_2> pts;
  pts.reserve(n);
  // Float to double is exact, so CGAL gets the very same positions, and the conversion stays
  // outside the timing.
  for (auto const& q : p) pts.emplace_back(q.x, q.y);
  size_t verts = 0;
  for (auto _ : state) {
    CGAL::Delaunay_triangulation_2<K> dt;
    dt.insert(pts.begin(), pts.end());
    // CGAL keeps one vertex for coincident points and leaves its infinite vertex out of this
    // count, so clustered input can give fewer than n.
    verts = dt.number_of_vertices();
    benchmark::DoNotOptimize(verts);
  }
  state.counters["verts"] = double(verts);
  Report(state, n);
}
void BM_CgalPlane_Uniform(benchmark::State& s) { BM_Cgal_Plane(s, kUniform); }
void BM_CgalPlane_Clustered(benchmark::State& s) { BM_Cgal_Plane(s, kClustered); }
BENCHMARK(BM_CgalPlane_Uniform)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgalPlane_Clustered)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_CgalSphere_Uniform(benchmark::State& state) {
  using Traits = CGAL::Delaunay_triangulation_on_sphere_traits_2<K>;
  using DToS = CGAL::Delaunay_triangulation_on_sphere_2<Traits>;
  int const n = int(state.range(0));
  std::vector<orv::FVector> const& p = SpherePoints(n);
  std::vector<K::Point_3> pts;
  pts.reserve(n);
  for (auto const& q : p) {
    // On the sphere to double precision, as the traits expect.
    double const l = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
    pts.emplace_back(q.x / l, q.y / l, q.z / l);
  }
  size_t verts = 0;
  for (auto _ : state) {
    // Centre and radius must match the normalised points: a unit sphere about the origin.
    Traits traits(K::Point_3(0, 0, 0), 1);
    DToS dt(traits);
    dt.insert(pts.begin(), pts.end());
    verts = dt.number_of_vertices();
    benchmark::DoNotOptimize(verts);
  }
  state.counters["verts"] = double(verts);
  Report(state, n);
}
BENCHMARK(BM_CgalSphere_Uniform)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Intersecting constraints are allowed (their crossings are constructed).
using Cdt =
    CGAL::Constrained_Delaunay_triangulation_2<K, CGAL::Default, CGAL::Exact_predicates_tag>;

void BM_CgalConstrained_Star(benchmark::State& state) {
  int const n = int(state.range(0));
  std::vector<orv::FPoint> const& p = StarPolygon(n);
  std::vector<K::Point_2> pts;
  for (auto const& q : p) pts.emplace_back(q.x, q.y);
  size_t faces = 0;
  for (auto _ : state) {
    Cdt cdt;
    // The final true adds the edge from the last corner back to the first.
    cdt.insert_constraint(pts.begin(), pts.end(), true);
    // Finite faces fill the convex hull, not just the polygon: n corners with h on the hull give
    // 2n - 2 - h, so 6 corners with 3 on the hull give 7.
    faces = cdt.number_of_faces();
    benchmark::DoNotOptimize(faces);
  }
  state.counters["faces"] = double(faces);
  Report(state, n);
}
BENCHMARK(BM_CgalConstrained_Star)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CgalConstrained_Segments(benchmark::State& state) {
  int const n = int(state.range(0));
  std::vector<orv::FPoint> const& p = Segments(n);
  size_t verts = 0;
  for (auto _ : state) {
    Cdt cdt;
    for (int i = 0; i < n; ++i)
      cdt.insert_constraint(K::Point_2(p[2 * size_t(i)].x, p[2 * size_t(i)].y),
                            K::Point_2(p[2 * size_t(i) + 1].x, p[2 * size_t(i) + 1].y));
    // Constructed crossings become vertices too. With 10000 segments the count is about 20000
    // endpoints plus the crossings, so it is not directly comparable to the crossings counter of
    // our run.
    verts = cdt.number_of_vertices();
    benchmark::DoNotOptimize(verts);
  }
  state.counters["verts"] = double(verts);
  Report(state, 2 * n);
}
BENCHMARK(BM_CgalConstrained_Segments)->Arg(10000)->Unit(benchmark::kMillisecond);
#endif

// ---- qhull.

#ifdef ORV_BENCH_HAVE_QHULL
void BM_QhullSphere_Uniform(benchmark::State& state) {
  int const n = int(state.range(0));
  std::vector<orv::FVector> const& p = SpherePoints(n);
  std::vector<coordT> coords;
  coords.reserve(3 * size_t(n));
  for (auto const& q : p) {
    coords.push_back(q.x);
    coords.push_back(q.y);
    coords.push_back(q.z);
  }
  int facets = 0;
  for (auto _ : state) {
    qhT qh_qh;
    qhT* qh = &qh_qh;
    // The qhT lives on the stack with indeterminate contents, so it must be zeroed before
    // qh_new_qhull uses it.
    qh_zero(qh, stderr);
    // A writable array, as qhull takes a non-const char pointer. Qt makes it split facets with
    // more than three corners into triangles.
    char flags[] = "qhull Qt";
    // False tells qhull that it does not own the coordinates, so the vector still frees them and
    // can serve every iteration.
    int const code = qh_new_qhull(qh, 3, n, coords.data(), False, flags, nullptr, stderr);
    // A failed run shows as -1 in the faces counter; the cleanup below runs either way.
    facets = code == 0 ? qh->num_facets : -1;
    // Freeing takes two steps in this order: with !qh_ALL this call releases the long memory
    // blocks, and qh_memfreeshort then releases the short ones. Dropping either would leak in
    // every iteration.
    qh_freeqhull(qh, !qh_ALL);
    int curlong, totlong;
    qh_memfreeshort(qh, &curlong, &totlong);
    benchmark::DoNotOptimize(facets);
  }
  state.counters["faces"] = facets;
  Report(state, n);
}
BENCHMARK(BM_QhullSphere_Uniform)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  // Ours comes first in each pair, so the ratio is our time over the peer's. The sphere prefix
  // appears twice because it has two peers, whose runs are registered only when their libraries
  // are compiled in.
  return orv::bench::RunWithRatios(argc, argv,
                                   {{"BM_OrvPlane_", "BM_CgalPlane_"},
                                    {"BM_OrvConstrained_", "BM_CgalConstrained_"},
                                    {"BM_OrvSphere_", "BM_CgalSphere_"},
                                    {"BM_OrvSphere_", "BM_QhullSphere_"}});
}
