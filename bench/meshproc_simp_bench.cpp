// Reading and writing a mesh of about 10^6 triangles (a geodesic sphere) as simp text, beside
// CGAL's and OpenMesh's OFF and OBJ reading and writing of the same mesh.
//
// Every run works on text in memory (std::istringstream / std::ostringstream), so the figures
// are the formats' and parsers' own, not the disk's. Each run reports bytes per second (the size
// of its text) and items per second (triangles). Reading builds each library's own mesh: ours a
// linked, repaired and compacted DuTrans, CGAL's a Surface_mesh, OpenMesh's a TriMesh. Floats
// are written exactly by every writer (ours by its shortest exact form; the peers with 9
// significant digits), and the readers read the texts their own writers make of the same mesh.
// The object has a crease angle of 0 ("is flat shaded"), so the simp text, like the OFF and OBJ
// texts, holds positions and triangles only.
//
// The ratios printed at the end are our time / the peer's: below 1, ours is faster. Without a
// peer only its runs are left out.
#include <orv/meshproc/simpread.h>
#include <orv/meshproc/simpwrite.h>

#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "support/meshes.h"

#if defined(ORV_BENCH_HAVE_CGAL)
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/IO/OBJ.h>
#include <CGAL/boost/graph/IO/OFF.h>
#endif
#if defined(ORV_BENCH_HAVE_OPENMESH)
#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Core/System/omstream.hh>
#endif

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kFreq = 224;  // 20 * 224^2 = 1,003,520 triangles

orv::test::TestMesh const& Sphere() {
  static orv::test::TestMesh const m = orv::test::Icosphere(kFreq);
  return m;
}

void Report(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Sphere().tris.size()));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

std::unique_ptr<orv::DuTrans> OurMesh() {
  orv::test::TestMesh const& m = Sphere();
  auto mesh = std::make_unique<orv::DuTrans>();
  for (orv::FVector const& p : m.points) mesh->coords.Add(p);
  std::vector<orv::IVector> tris = m.tris;
  mesh->AddFaces(orv::test::View(tris));
  mesh->creaseAngle = 0;
  return mesh;
}

std::string const& SimpText() {
  static std::string const text = [] {
    std::ostringstream out;
    orv::WriteSimpFile(out, OurMesh().get(), orv::SimpWriteOpts());
    return out.str();
  }();
  return text;
}

void BM_Simp_Write(benchmark::State& state) {
  std::unique_ptr<orv::DuTrans> mesh = OurMesh();
  orv::SimpWriteOpts const opts;
  size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    orv::WriteSimpFile(out, mesh.get(), opts);
    bytes = out.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  Report(state, bytes);
}
BENCHMARK(BM_Simp_Write)->Unit(benchmark::kMillisecond);

void BM_Simp_Read(benchmark::State& state) {
  std::string const& text = SimpText();
  for (auto _ : state) {
    std::istringstream in(text);
    orv::DelPtrAry<orv::DuTrans> meshes;
    if (!orv::SimpConvert(in, meshes, nullptr) || meshes.count != 1 ||
        meshes[0]->nFaces != static_cast<int>(Sphere().tris.size()))
      state.SkipWithError("the simp text did not read back");
    benchmark::DoNotOptimize(meshes.data);
  }
  Report(state, text.size());
}
BENCHMARK(BM_Simp_Read)->Unit(benchmark::kMillisecond);

#if defined(ORV_BENCH_HAVE_CGAL)
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<Kernel::Point_3>;

CMesh const& CgalMesh() {
  static CMesh const mesh = [] {
    CMesh m;
    orv::test::TestMesh const& s = Sphere();
    std::vector<CMesh::Vertex_index> vh;
    for (orv::FVector const& p : s.points)
      vh.push_back(m.add_vertex(Kernel::Point_3(p.x, p.y, p.z)));
    for (orv::IVector const& t : s.tris)
      m.add_face(vh[static_cast<size_t>(t.a)], vh[static_cast<size_t>(t.b)],
                 vh[static_cast<size_t>(t.c)]);
    return m;
  }();
  return mesh;
}

template <bool Obj>
std::string CgalWrite(CMesh const& m) {
  std::ostringstream out;
  auto const np = CGAL::parameters::stream_precision(9);
  bool const ok = Obj ? CGAL::IO::write_OBJ(out, m, np) : CGAL::IO::write_OFF(out, m, np);
  return ok ? out.str() : std::string();
}

template <bool Obj>
void BM_CGAL_Write(benchmark::State& state) {
  CMesh const& m = CgalMesh();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = CgalWrite<Obj>(m).size();
    benchmark::DoNotOptimize(bytes);
  }
  Report(state, bytes);
}
BENCHMARK(BM_CGAL_Write<false>)->Name("BM_CGAL_Write/OFF")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CGAL_Write<true>)->Name("BM_CGAL_Write/OBJ")->Unit(benchmark::kMillisecond);

template <bool Obj>
void BM_CGAL_Read(benchmark::State& state) {
  std::string const text = CgalWrite<Obj>(CgalMesh());
  for (auto _ : state) {
    std::istringstream in(text);
    CMesh m;
    bool const ok = Obj ? CGAL::IO::read_OBJ(in, m) : CGAL::IO::read_OFF(in, m);
    if (!ok || m.number_of_faces() != Sphere().tris.size())
      state.SkipWithError("CGAL did not read its text back");
    benchmark::DoNotOptimize(m.number_of_faces());
  }
  Report(state, text.size());
}
BENCHMARK(BM_CGAL_Read<false>)->Name("BM_CGAL_Read/OFF")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CGAL_Read<true>)->Name("BM_CGAL_Read/OBJ")->Unit(benchmark::kMillisecond);
#endif

#if defined(ORV_BENCH_HAVE_OPENMESH)
using OMesh = OpenMesh::TriMesh_ArrayKernelT<>;

OMesh const& OpenMeshMesh() {
  static OMesh const mesh = [] {
    OMesh m;
    orv::test::TestMesh const& s = Sphere();
    std::vector<OMesh::VertexHandle> vh;
    for (orv::FVector const& p : s.points) vh.push_back(m.add_vertex(OMesh::Point(p.x, p.y, p.z)));
    for (orv::IVector const& t : s.tris)
      m.add_face(vh[static_cast<size_t>(t.a)], vh[static_cast<size_t>(t.b)],
                 vh[static_cast<size_t>(t.c)]);
    return m;
  }();
  return mesh;
}

std::string OpenMeshWrite(OMesh const& m, char const* ext) {
  omlog().disable();  // its OBJ writer logs every file it writes
  std::ostringstream out;
  bool const ok = OpenMesh::IO::write_mesh(m, out, ext, OpenMesh::IO::Options(), 9);
  return ok ? out.str() : std::string();
}

void BM_OpenMesh_Write(benchmark::State& state, char const* ext) {
  OMesh const& m = OpenMeshMesh();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = OpenMeshWrite(m, ext).size();
    benchmark::DoNotOptimize(bytes);
  }
  Report(state, bytes);
}
BENCHMARK_CAPTURE(BM_OpenMesh_Write, OFF, ".off")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenMesh_Write, OBJ, ".obj")->Unit(benchmark::kMillisecond);

void BM_OpenMesh_Read(benchmark::State& state, char const* ext) {
  std::string const text = OpenMeshWrite(OpenMeshMesh(), ext);
  for (auto _ : state) {
    std::istringstream in(text);
    OMesh m;
    OpenMesh::IO::Options opts;
    if (!OpenMesh::IO::read_mesh(m, in, ext, opts) || m.n_faces() != Sphere().tris.size())
      state.SkipWithError("OpenMesh did not read its text back");
    benchmark::DoNotOptimize(m.n_faces());
  }
  Report(state, text.size());
}
BENCHMARK_CAPTURE(BM_OpenMesh_Read, OFF, ".off")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenMesh_Read, OBJ, ".obj")->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  return orv::bench::RunWithRatios(argc, argv,
                                   {{"BM_Simp_Write", "BM_CGAL_Write/OFF"},
                                    {"BM_Simp_Write", "BM_CGAL_Write/OBJ"},
                                    {"BM_Simp_Write", "BM_OpenMesh_Write/OFF"},
                                    {"BM_Simp_Write", "BM_OpenMesh_Write/OBJ"},
                                    {"BM_Simp_Read", "BM_CGAL_Read/OFF"},
                                    {"BM_Simp_Read", "BM_CGAL_Read/OBJ"},
                                    {"BM_Simp_Read", "BM_OpenMesh_Read/OFF"},
                                    {"BM_Simp_Read", "BM_OpenMesh_Read/OBJ"}});
}
