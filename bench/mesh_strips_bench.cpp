// Triangle strips of a geodesic sphere of about 10^5 and 10^6 faces: our stripifier (the mesh
// object's attribute-testing form, strips kept in face flag bits, then every strip read out into
// one index list with a restart entry between strips) beside OpenMesh's StripifierT (strips as
// index vectors) and meshoptimizer's meshopt_stripify (one index list with restart entries).
//
// Our runs take a second argument, the maximum strip length: 0 for the stripifier's own 512, or
// no limit (1 << 30), as the peers have none.
//
// Each run reports indices_per_triangle: the strip entries of all strips plus one restart entry
// between two strips, over the number of triangles (3 would be plain triangles). The ratios
// printed at the end are our time / the peer's: below 1, ours is faster. Without a peer only the
// runs it can make are made.
#include <orv/mesh/dutrans.h>
#include <orv/mesh/strips.h>

#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "bench_meshes.h"
#include "support/meshes.h"

#if defined(ORV_BENCH_HAVE_OPENMESH)
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Utils/StripifierT.hh>
#endif
#if defined(ORV_BENCH_HAVE_MESHOPT)
#include <meshoptimizer.h>
#endif

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using orv::bench::Sphere;

void Report(benchmark::State& state, int64_t entries, int64_t strips, int64_t triangles) {
  int64_t const restarts = strips > 0 ? strips - 1 : 0;
  state.counters["indices_per_triangle"] =
      static_cast<double>(entries + restarts) / static_cast<double>(triangles);
  state.counters["strips"] = static_cast<double>(strips);
  state.SetItemsProcessed(state.iterations() * triangles);
}

void BM_DuStripifier_Stripify(benchmark::State& state) {
  orv::test::TestMesh const& m = Sphere(state.range(0));
  orv::DuTrans mesh;
  for (orv::FVector const& p : m.points) mesh.coords.Add(p);
  std::vector<orv::IVector> tris = m.tris;
  mesh.AddFaces(orv::test::View(tris));
  mesh.MakeManifold();
  orv::DuStripifier s(&mesh);
  orv::TAry<int> out;
  int64_t strips = 0;
  for (auto _ : state) {
    s.ClearFlags(1);
    s.Stripify(static_cast<int>(state.range(1)));
    // Read every strip out, as a writer or renderer does.
    out.Flush();
    out.Reserve(2 * mesh.nFaces);
    strips = 0;
    for (orv::DuFace* f = mesh.faceList; f; f = f->next) {
      if (!s.IsHead(f)) continue;
      if (strips++ != 0) out.Add(-1);
      int const o = s.OutCorner(f);
      int const h = o == 3 ? 0 : o;
      out.Add(f->vert[h]->index);
      out.Add(f->vert[orv::next3(h)]->index);
      out.Add(f->vert[orv::prev3(h)]->index);
      for (orv::DuFace* g = f; s.OutCorner(g) != 3;) {
        g = g->neigh[s.OutCorner(g)].Face();
        out.Add(g->vert[s.InCorner(g)]->index);
      }
    }
    benchmark::DoNotOptimize(out.data);
  }
  Report(state, out.count - (strips > 0 ? strips - 1 : 0), strips,
         static_cast<int64_t>(m.tris.size()));
}
BENCHMARK(BM_DuStripifier_Stripify)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({100000, 1 << 30})
    ->Args({1000000, 1 << 30})
    ->Unit(benchmark::kMillisecond);

#if defined(ORV_BENCH_HAVE_OPENMESH)
using OMesh = OpenMesh::TriMesh_ArrayKernelT<>;

void BM_OpenMesh_Stripify(benchmark::State& state) {
  orv::test::TestMesh const& m = Sphere(state.range(0));
  OMesh mesh;
  mesh.reserve(m.points.size(), 3 * m.tris.size() / 2, m.tris.size());
  std::vector<OMesh::VertexHandle> vh;
  for (orv::FVector const& p : m.points) vh.push_back(mesh.add_vertex(OMesh::Point(p.x, p.y, p.z)));
  for (orv::IVector const& t : m.tris)
    mesh.add_face(vh[static_cast<size_t>(t.a)], vh[static_cast<size_t>(t.b)],
                  vh[static_cast<size_t>(t.c)]);
  int64_t entries = 0, strips = 0;
  for (auto _ : state) {
    OpenMesh::StripifierT<OMesh> s(mesh);
    strips = static_cast<int64_t>(s.stripify());
    entries = 0;
    for (auto it = s.begin(); it != s.end(); ++it) entries += static_cast<int64_t>(it->size());
    benchmark::DoNotOptimize(entries);
  }
  Report(state, entries, strips, static_cast<int64_t>(m.tris.size()));
}
// The second argument only names the run beside ours (the peer has no length limit).
BENCHMARK(BM_OpenMesh_Stripify)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({100000, 1 << 30})
    ->Args({1000000, 1 << 30})
    ->Unit(benchmark::kMillisecond);
#endif

#if defined(ORV_BENCH_HAVE_MESHOPT)
void BM_Meshopt_Stripify(benchmark::State& state) {
  orv::test::TestMesh const& m = Sphere(state.range(0));
  std::vector<unsigned> idx;
  for (orv::IVector const& t : m.tris) {
    idx.push_back(static_cast<unsigned>(t.a));
    idx.push_back(static_cast<unsigned>(t.b));
    idx.push_back(static_cast<unsigned>(t.c));
  }
  std::vector<unsigned> out(meshopt_stripifyBound(idx.size()));
  size_t n = 0;
  for (auto _ : state) {
    n = meshopt_stripify(out.data(), idx.data(), idx.size(), m.points.size(), ~0u);
    benchmark::DoNotOptimize(out.data());
  }
  int64_t restarts = 0;
  for (size_t i = 0; i < n; ++i) restarts += out[i] == ~0u ? 1 : 0;
  Report(state, static_cast<int64_t>(n) - restarts, restarts + 1,
         static_cast<int64_t>(m.tris.size()));
}
// The second argument only names the run beside ours (the peer has no length limit).
BENCHMARK(BM_Meshopt_Stripify)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({100000, 1 << 30})
    ->Args({1000000, 1 << 30})
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  return orv::bench::RunWithRatios(argc, argv,
                                   {{"BM_DuStripifier_Stripify/", "BM_OpenMesh_Stripify/"},
                                    {"BM_DuStripifier_Stripify/", "BM_Meshopt_Stripify/"}});
}
