// The mesh container beside OpenMesh's TriMesh (ArrayKernel) on the same index triples: a
// geodesic sphere of about 10^5 and 10^6 faces.
//
// - Build: DuTriang linked from the triples in the manifold form (ToTriang) against TriMesh
//   add_vertex / add_face (both reserve room first; TriMesh needs a point per vertex).
// - Link forms: the non-manifold and ring (UMF) builders on the same triples, against the same
//   TriMesh build (Build itself is the manifold form).
// - WalkFans: every vertex's fan walked once, summing the neighbour indices: our spot iterator
//   from a per-vertex corner table (built outside the timing, as TriMesh keeps one halfedge per
//   vertex), forward round the fan and, for an open fan, back from the start; and TriMesh's
//   vertex-vertex circulator.
// The ratios printed at the end are our time / OpenMesh's: below 1, ours is faster. The memory
// each structure holds per face (heap bytes in use after the build, from mallinfo2) is printed
// as the counter bytes_per_face. Without OpenMesh only our own benchmarks run.
#include <orv/mesh/dutriang.h>
#include <orv/mesh/linkforms.h>
#include <orv/mesh/meshquery.h>
#include <orv/mesh/navigation.h>

#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "bench_meshes.h"
#include "support/meshes.h"

#if defined(ORV_BENCH_HAVE_OPENMESH)
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#endif

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using orv::bench::Sphere;

orv::aryptr<orv::IVector> Triples(orv::test::TestMesh const& m) {
  return orv::aryptr<orv::IVector>(const_cast<orv::IVector*>(m.tris.data()),
                                   static_cast<int>(m.tris.size()));
}

// Heap bytes in use, the blocks the allocator maps on their own included.
double HeapInUse() {
  struct mallinfo2 const m = mallinfo2();
  return static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd);
}

enum class Form { kManifold, kNonManifold, kRing };

std::unique_ptr<orv::DuTriang> Link(orv::test::TestMesh const& m, Form form) {
  orv::TAry<int> split;
  switch (form) {
    case Form::kManifold:
      return std::unique_ptr<orv::DuTriang>(orv::ToTriang(Triples(m), m.numVerts, split, nullptr));
    case Form::kNonManifold:
      return std::unique_ptr<orv::DuTriang>(
          orv::ToNonManifoldTriang(Triples(m), nullptr, m.numVerts));
    case Form::kRing:
      return std::unique_ptr<orv::DuTriang>(
          orv::ToUMFTriang(Triples(m), nullptr, m.numVerts).triang);
  }
  return nullptr;
}

void LinkBench(benchmark::State& state, Form form) {
  orv::test::TestMesh const& m = Sphere(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<orv::DuTriang> t = Link(m, form);
    benchmark::DoNotOptimize(t->faceList);
  }
  double const before = HeapInUse();
  std::unique_ptr<orv::DuTriang> t = Link(m, form);
  state.counters["bytes_per_face"] = (HeapInUse() - before) / static_cast<double>(m.tris.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.tris.size()));
}

void BM_DuTriang_Build(benchmark::State& state) { LinkBench(state, Form::kManifold); }
void BM_Link_NonManifold(benchmark::State& state) { LinkBench(state, Form::kNonManifold); }
void BM_Link_UMF(benchmark::State& state) { LinkBench(state, Form::kRing); }

void BM_DuTriang_WalkFans(benchmark::State& state) {
  orv::test::TestMesh const& m = Sphere(state.range(0));
  std::unique_ptr<orv::DuTriang> t = Link(m, Form::kManifold);
  orv::TAry<orv::DuEFace> corners;
  orv::GetVFaces(t.get(), corners);
  for (auto _ : state) {
    int64_t sum = 0;
    for (orv::DuEFace const e : corners) {
      // Forward from the corner round its fan; an open fan is completed backwards from it.
      orv::spot_iterator it;
      it.Reset(e, 0);
      do {
        sum += it.current.Face()->vert[it.current.Tag()]->index;
      } while (it.Advance());
      if (it.current) continue;
      for (orv::DuEFace b = e.BackwardCorner(); b; b = b.BackwardCorner())
        sum += b.Face()->vert[orv::prev3(b.Tag())]->index;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * corners.count);
}

BENCHMARK(BM_DuTriang_Build)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Link_NonManifold)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Link_UMF)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuTriang_WalkFans)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

#if defined(ORV_BENCH_HAVE_OPENMESH)

using OMesh = OpenMesh::TriMesh_ArrayKernelT<>;

std::unique_ptr<OMesh> OpenMeshBuild(orv::test::TestMesh const& m) {
  auto mesh = std::make_unique<OMesh>();
  size_t const nf = m.tris.size();
  mesh->reserve(static_cast<size_t>(m.numVerts), nf * 3 / 2, nf);
  std::vector<OMesh::VertexHandle> vh;
  vh.reserve(m.points.size());
  for (orv::FVector const& p : m.points)
    vh.push_back(mesh->add_vertex(OMesh::Point(p.x, p.y, p.z)));
  for (orv::IVector const& t : m.tris)
    mesh->add_face(vh[static_cast<size_t>(t.a)], vh[static_cast<size_t>(t.b)],
                   vh[static_cast<size_t>(t.c)]);
  return mesh;
}

void BM_OpenMesh_Build(benchmark::State& state) {
  orv::test::TestMesh const& m = Sphere(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<OMesh> mesh = OpenMeshBuild(m);
    benchmark::DoNotOptimize(mesh->n_faces());
  }
  double const before = HeapInUse();
  std::unique_ptr<OMesh> mesh = OpenMeshBuild(m);
  state.counters["bytes_per_face"] = (HeapInUse() - before) / static_cast<double>(m.tris.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.tris.size()));
}

void BM_OpenMesh_WalkFans(benchmark::State& state) {
  orv::test::TestMesh const& m = Sphere(state.range(0));
  std::unique_ptr<OMesh> mesh = OpenMeshBuild(m);
  for (auto _ : state) {
    int64_t sum = 0;
    for (OMesh::VertexHandle v : mesh->vertices())
      for (OMesh::VertexHandle w : mesh->vv_range(v)) sum += w.idx();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh->n_vertices()));
}

BENCHMARK(BM_OpenMesh_Build)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMesh_WalkFans)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

int main(int argc, char** argv) {
  return orv::bench::RunWithRatios(argc, argv,
                                   {{"BM_DuTriang_Build/", "BM_OpenMesh_Build/"},
                                    {"BM_Link_NonManifold/", "BM_OpenMesh_Build/"},
                                    {"BM_Link_UMF/", "BM_OpenMesh_Build/"},
                                    {"BM_DuTriang_WalkFans/", "BM_OpenMesh_WalkFans/"}});
}
