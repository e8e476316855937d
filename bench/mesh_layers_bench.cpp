// Normals of the mesh layers on closed meshes of 1e4 to 1e6 triangles: face and angle-weighted
// vertex normals (crease 180) and face and corner normals split at a crease angle (0.8 radians,
// with normal sharing), each recomputed from scratch in every iteration. Beside them OpenMesh's
// update_normals on the same mesh, when Debian's libopenmesh-dev is installed: face and vertex
// normals, and face and halfedge normals (its corner normals, feature angle 0.8 radians).
// Throughput is in faces per second.
//
// The mesh is a torus of n x n / 2 quads (n^2 triangles) whose points are pushed off the surface
// by a fixed-seed noise of 2 % of the tube radius, so that normals vary from corner to corner.
#include <orv/mesh/coords.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/linkforms.h>
#include <orv/mesh/normals.h>

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#ifdef ORV_BENCH_HAVE_OPENMESH
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#endif

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kCreaseRadians = 0.8f;  // OpenMesh's default feature angle

struct Torus {
  std::vector<orv::FVector> points;
  std::vector<orv::IVector> tris;
};

Torus const& MakeTorus(int n) {
  static std::map<int, Torus> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  int const m = n / 2;
  Torus t;
  std::mt19937 rng(20240801u + unsigned(n));
  std::uniform_real_distribution<double> noise(-0.02, 0.02);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      double const u = 2 * kPi * i / n, v = 2 * kPi * j / m;
      double const r = 1 + noise(rng);
      double const ring = 3 + r * std::cos(v);
      t.points.push_back(orv::FVector(float(ring * std::cos(u)), float(ring * std::sin(u)),
                                      float(r * std::sin(v))));
    }
  auto at = [n, m](int i, int j) { return ((i + n) % n) * m + (j + m) % m; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      int const a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      t.tris.push_back(orv::IVector(a, b, c));
      t.tris.push_back(orv::IVector(a, c, d));
    }
  return cache.emplace(n, std::move(t)).first->second;
}

// A linked mesh (manifold form) with its coordinate and normal layers.
struct Layered {
  std::unique_ptr<orv::DuTriang> mesh;
  orv::ObjCoords coords;
  orv::ObjNorms norms;
};

Layered& OrvMesh(int n) {
  static std::map<int, std::unique_ptr<Layered>> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return *it->second;
  Torus const& t = MakeTorus(n);
  auto l = std::make_unique<Layered>();
  orv::TAry<int> split;
  std::vector<orv::IVector> tris = t.tris;
  l->mesh.reset(orv::ToTriang(orv::aryptr<orv::IVector>(tris.data(), int(tris.size())),
                              int(t.points.size()), split, nullptr));
  for (orv::FVector const& p : t.points) l->coords.coords.Add(p);
  l->norms.mesh = l->mesh.get();
  l->norms.coordLayer = &l->coords;
  return *cache.emplace(n, std::move(l)).first->second;
}

void Run(benchmark::State& state, float crease) {
  Layered& l = OrvMesh(int(state.range(0)));
  l.norms.creaseAngle = crease;
  for (auto _ : state) {
    l.norms.faceNormsValid = false;
    l.norms.ComputeNorms(true);
    benchmark::DoNotOptimize(l.norms.normals.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * l.mesh->nFaces);
  state.counters["normals"] = double(l.norms.normals.count);
}

void BM_ObjNorms_Vertex(benchmark::State& state) { Run(state, 180.0f); }
void BM_ObjNorms_Corner(benchmark::State& state) { Run(state, float(kCreaseRadians * 180 / kPi)); }
BENCHMARK(BM_ObjNorms_Vertex)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjNorms_Corner)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);

#ifdef ORV_BENCH_HAVE_OPENMESH
using OMesh = OpenMesh::TriMesh_ArrayKernelT<>;

std::unique_ptr<OMesh> MakeOMesh(int n, bool corners) {
  Torus const& t = MakeTorus(n);
  auto m = std::make_unique<OMesh>();
  m->request_face_normals();
  if (corners)
    m->request_halfedge_normals();
  else
    m->request_vertex_normals();
  std::vector<OMesh::VertexHandle> vh;
  vh.reserve(t.points.size());
  for (orv::FVector const& p : t.points) vh.push_back(m->add_vertex(OMesh::Point(p.x, p.y, p.z)));
  for (orv::IVector const& f : t.tris)
    m->add_face(vh[size_t(f.a)], vh[size_t(f.b)], vh[size_t(f.c)]);
  return m;
}

void RunOpenMesh(benchmark::State& state, bool corners) {
  int const n = int(state.range(0));
  static std::map<std::pair<int, bool>, std::unique_ptr<OMesh>> cache;
  auto& m = cache[{n, corners}];
  if (!m) m = MakeOMesh(n, corners);
  for (auto _ : state) {
    m->update_normals();  // face normals, then halfedge (feature angle 0.8) or vertex normals
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m->n_faces()));
}

void BM_OpenMesh_Vertex(benchmark::State& state) { RunOpenMesh(state, false); }
void BM_OpenMesh_Corner(benchmark::State& state) { RunOpenMesh(state, true); }
BENCHMARK(BM_OpenMesh_Vertex)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMesh_Corner)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  return orv::bench::RunWithRatios(argc, argv, {{"BM_ObjNorms_", "BM_OpenMesh_"}});
}
