// Bounding spheres and picking on meshes of about a million elements.
//
// - BSphere: the bounding sphere of a mesh of 10^6 vertices (an egg, whose surface centroid is
//   not the centre of its smallest enclosing sphere), by
//   ComputeBSphere (area-weighted centroid, farthest vertex) and by XFormedBSphere (box centre,
//   box reach), beside CGAL's exact smallest enclosing ball of the same points
//   (Min_sphere_of_spheres_d over points). The counter radius_ratio is our radius / CGAL's.
// - Pick: camera picks at screen points spread over the image of a mesh of 10^6 triangles:
//   PickProjected on a projection cache filled once (the search alone), and Pick, which projects
//   the mesh again for every pick. Reported as picks per second (items_per_second).
// The ratios printed at the end are our time / CGAL's: below 1, ours is faster.
#include <orv/mesh/dutrans.h>
#include <orv/meshproc/bsphere.h>
#include <orv/meshproc/picker.h>

#include <orv/core/refptr.h>

#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "support/meshes.h"

#if defined(ORV_BENCH_HAVE_CGAL)
#include <CGAL/Cartesian.h>
#include <CGAL/Min_sphere_of_points_d_traits_3.h>
#include <CGAL/Min_sphere_of_spheres_d.h>
#endif

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// An egg of about n vertices: the unit icosphere stretched to 2 along +x and squeezed to 0.5
// along -x (and to 0.6 in z), so that its surface centroid is not the centre of its smallest
// enclosing sphere.
orv::DuTrans* Lopsided(int64_t n) {
  static std::unique_ptr<orv::DuTrans> mesh;
  static int64_t made = 0;
  if (made == n) return mesh.get();
  int const freq = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n - 2) / 10.0)));
  orv::test::TestMesh m = orv::test::Icosphere(freq);
  for (orv::FVector& p : m.points)
    p = orv::FVector(p.x > 0 ? 2 * p.x : 0.5f * p.x, p.y, 0.6f * p.z);
  mesh = std::make_unique<orv::DuTrans>();
  for (orv::FVector const& p : m.points) mesh->coords.Add(p);
  mesh->AddFaces(orv::test::View(m.tris));
  made = n;
  return mesh.get();
}

#if defined(ORV_BENCH_HAVE_CGAL)
using CgalKernel = CGAL::Cartesian<double>;
using CgalTraits = CGAL::Min_sphere_of_points_d_traits_3<CgalKernel, double, CGAL::Tag_true>;
using CgalMinSphere = CGAL::Min_sphere_of_spheres_d<CgalTraits>;

double CgalRadius(orv::DuTrans const* mesh) {
  std::vector<CgalKernel::Point_3> pts;
  pts.reserve(static_cast<size_t>(mesh->coords.count));
  for (orv::FVector const& p : mesh->coords) pts.emplace_back(p.x, p.y, p.z);
  CgalMinSphere ms(pts.begin(), pts.end());
  return ms.radius();
}

void BM_CGAL_BSphere_MinSphere(benchmark::State& state) {
  orv::DuTrans* mesh = Lopsided(state.range(0));
  std::vector<CgalKernel::Point_3> pts;
  for (orv::FVector const& p : mesh->coords) pts.emplace_back(p.x, p.y, p.z);
  double r = 0;
  for (auto _ : state) {
    CgalMinSphere ms(pts.begin(), pts.end());
    r = ms.radius();
    benchmark::ClobberMemory();
  }
  state.counters["radius"] = r;
  state.SetItemsProcessed(state.iterations() * mesh->coords.count);
}
BENCHMARK(BM_CGAL_BSphere_MinSphere)->Arg(1000000)->Unit(benchmark::kMillisecond);
#endif

// Our radius over the smallest possible one, when the peer is there to say what that is.
void RadiusRatio(benchmark::State& state, orv::DuTrans const* mesh, double radius) {
  state.counters["radius"] = radius;
#if defined(ORV_BENCH_HAVE_CGAL)
  static double best = 0;
  static orv::DuTrans const* bestFor = nullptr;
  if (bestFor != mesh) {
    best = CgalRadius(mesh);
    bestFor = mesh;
  }
  state.counters["radius_ratio"] = radius / best;
#else
  (void)mesh;
#endif
}

void BM_Ours_BSphere_MinSphere(benchmark::State& state) {
  orv::DuTrans* mesh = Lopsided(state.range(0));
  orv::DuBSphere s{};
  for (auto _ : state) {
    orv::ComputeBSphere(orv::aryptr<orv::DuTrans*>(&mesh, 1), s);
    benchmark::ClobberMemory();
  }
  RadiusRatio(state, mesh, s.radius);
  state.SetItemsProcessed(state.iterations() * mesh->coords.count);
}
BENCHMARK(BM_Ours_BSphere_MinSphere)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_OursXFormed_BSphere_MinSphere(benchmark::State& state) {
  orv::DuTrans* mesh = Lopsided(state.range(0));
  orv::XFormedBSphere s;
  for (auto _ : state) {
    s.Reset();
    mesh->bboxValid = false;  // the box is part of the work
    orv::ComputeXFormedBSphere(orv::aryptr<orv::DuTrans*>(&mesh, 1), s);
    benchmark::ClobberMemory();
  }
  RadiusRatio(state, mesh, s.radius);
  state.SetItemsProcessed(state.iterations() * mesh->coords.count);
}
BENCHMARK(BM_OursXFormed_BSphere_MinSphere)->Arg(1000000)->Unit(benchmark::kMillisecond);

// ---- Picking.

struct PickScene {
  std::unique_ptr<orv::DuTrans> mesh;
  orv::QCamera camera;
  std::vector<orv::IPoint> pixels;  // 10^6 screen points, over the image of the sphere
};

PickScene& Scene(int64_t faces) {
  static std::unique_ptr<PickScene> scene;
  static int64_t made = 0;
  if (made == faces) return *scene;
  scene = std::make_unique<PickScene>();
  int const freq = static_cast<int>(std::lround(std::sqrt(static_cast<double>(faces) / 20.0)));
  orv::test::TestMesh m = orv::test::Icosphere(freq);
  scene->mesh = std::make_unique<orv::DuTrans>();
  for (orv::FVector const& p : m.points) scene->mesh->coords.Add(p);
  scene->mesh->AddFaces(orv::test::View(m.tris));
  orv::QCamera& cam = scene->camera;
  cam.target = orv::FVector(0, 0, 0);
  cam.radius = 1.1f;
  cam.normScale = 1 / cam.radius;
  cam.normOffset = orv::FVector(0, 0, 0);
  cam.depthTarget = cam.target;
  cam.depthRadius = cam.radius;
  cam.SetViewportSize(orv::IPoint(1024, 768));
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> x(212, 812), y(84, 684);
  scene->pixels.resize(1000000);
  for (orv::IPoint& p : scene->pixels) p = orv::IPoint(x(rng), y(rng));
  made = faces;
  return *scene;
}

void BM_Pick_Projected(benchmark::State& state) {
  PickScene& s = Scene(state.range(0));
  orv::refptr<orv::VirtPicker> picker = orv::CreateCameraPicker(&s.camera);
  orv::ProjCache cache;
  cache.Validate(&s.camera, s.mesh.get());
  size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    orv::IPoint const p = s.pixels[i++ % s.pixels.size()];
    picker->BeginPick(p.x, p.y);
    picker->PickProjected(s.mesh.get(), &cache);
    hits += picker->GetFace() != nullptr;
  }
  state.counters["hit_fraction"] = double(hits) / double(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pick_Projected)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_Pick_WithProjection(benchmark::State& state) {
  PickScene& s = Scene(state.range(0));
  orv::refptr<orv::VirtPicker> picker = orv::CreateCameraPicker(&s.camera);
  size_t i = 0;
  for (auto _ : state) {
    orv::IPoint const p = s.pixels[i++ % s.pixels.size()];
    picker->BeginPick(p.x, p.y);
    picker->Pick(s.mesh.get());
    benchmark::DoNotOptimize(picker->GetFace());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pick_WithProjection)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return orv::bench::RunWithRatios(
      argc, argv,
      {{"BM_Ours_BSphere_", "BM_CGAL_BSphere_"}, {"BM_OursXFormed_BSphere_", "BM_CGAL_BSphere_"}});
}
