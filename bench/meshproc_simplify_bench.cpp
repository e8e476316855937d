// The main road's speed: a real mesh simplified vertex by vertex by DuRemover with a quadric
// cost (examples/quadric_cost.h, the host's), every removal recorded into a DuHistory, beside
// OpenMesh's Decimater (quadric module), CGAL's edge collapse (Garland-Heckbert plane policies)
// and meshoptimizer's meshopt_simplify, each taking the same mesh to 10 % of its triangles.
//
// Meshes: the Stanford bunny (the `bunny` npm package, read from its index.js), the armadillo,
// elephant and fandisk of Debian's libcgal-demo data set (OFF files, extracted at configure
// time), and a subdivided sphere with bumps of about 10^6 triangles made here. A mesh that is
// not found is skipped with a note; a peer that is not installed is left out. The environment
// variables ORV_BUNNY_JS and ORV_CGAL_MESHES override where the meshes are looked for.
//
// Reported per mesh and method: the time of the simplification alone (building each library's
// own mesh is not timed; ours includes computing the quadrics, the removals, recording and
// reversing the history), triangles removed per second, and the mean and maximum distance from
// the result to the original surface, sampled and given as a fraction of the bounding-box
// diagonal. Ours is checked to replay its history up to the full mesh and down again. With
// ORV_BENCH_NO_ERROR=1 the distances are not measured (to profile the simplification alone).
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/history.h>
#include <orv/mesh/linkforms.h>

#include <benchmark/benchmark.h>

#include "../examples/quadric_cost.h"
#include "bench_ratio.h"
#include "simplify_peers.h"
#include "simplify_support.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using orv::bench::IndexedMesh;
using orv::bench::PeerOutput;

struct Outcome {
  double seconds = 0;  // of the last iteration
  size_t trisIn = 0, trisOut = 0;
  orv::bench::SurfaceError error;
  bool replayed = true;
};

// mesh name -> method -> outcome
std::map<std::string, std::map<std::string, Outcome>>& Results() {
  static std::map<std::string, std::map<std::string, Outcome>> r;
  return r;
}

std::string Env(char const* name, std::string const& fallback) {
  char const* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// Our road on one mesh: link, simplify with a history, reverse it; then the result's triangles.
bool SimplifyOrv(IndexedMesh const& in, size_t targetTris, PeerOutput& out, bool& replayed) {
  orv::TAry<orv::IVector> tris(static_cast<int>(in.NumTris()));
  for (size_t t = 0; t < in.NumTris(); ++t)
    tris.Add(orv::IVector(static_cast<int>(in.idx[3 * t]), static_cast<int>(in.idx[3 * t + 1]),
                          static_cast<int>(in.idx[3 * t + 2])));
  orv::TAry<int> split;
  int const nv = static_cast<int>(in.NumVerts());
  std::unique_ptr<orv::DuTriang> mesh(orv::ToTriang(tris, nv, split, nullptr));
  std::vector<orv::FVector> points(static_cast<size_t>(nv + split.count));
  for (int i = 0; i < nv + split.count; ++i) {
    int const from = i < nv ? i : split[i - nv];
    points[static_cast<size_t>(i)] =
        orv::FVector(in.pos[3 * from], in.pos[3 * from + 1], in.pos[3 * from + 2]);
  }
  int const fullFaces = mesh->nFaces;
  double const start = orv::bench::ThreadSeconds();
  orv::DuHistory* history = new orv::DuHistory(mesh.get(), true, true);
  {
    orv_example::QuadricSimplifier simp(mesh.get(), points);
    simp.Run(static_cast<int>(targetTris), history);
  }
  history->Reverse();
  out.seconds = orv::bench::ThreadSeconds() - start;
  out.pos.clear();
  for (orv::FVector const& p : points) out.pos.insert(out.pos.end(), {p.x, p.y, p.z});
  out.idx.clear();
  for (orv::DuFace* f = mesh->faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c) out.idx.push_back(static_cast<uint32_t>(f->vert[c]->index));
  int const coarseFaces = mesh->nFaces;
  mesh->SetPos(history->GetMaxPos());
  replayed = mesh->nFaces == fullFaces;
  mesh->SetPos(0);
  replayed = replayed && mesh->nFaces == coarseFaces;
  return true;
}

using Method = std::function<bool(IndexedMesh const&, size_t, PeerOutput&, bool&)>;

void RunMethod(benchmark::State& state, IndexedMesh const* mesh,
               orv::bench::SurfaceGrid const* grid, std::string method, Method const& fn) {
  size_t const target = mesh->NumTris() / 10;
  PeerOutput out;
  bool replayed = true;
  for (auto _ : state) {
    if (!fn(*mesh, target, out, replayed)) {
      state.SkipWithError("peer not available");
      return;
    }
    state.SetIterationTime(out.seconds);
  }
  Outcome o;
  o.seconds = out.seconds;
  o.trisIn = mesh->NumTris();
  o.trisOut = out.idx.size() / 3;
  // ORV_BENCH_NO_ERROR=1 leaves the measurement out (for profiling the simplification alone).
  if (Env("ORV_BENCH_NO_ERROR", "").empty())
    o.error = orv::bench::MeasureError(*grid, out.pos, out.idx);
  o.replayed = replayed;
  Results()[mesh->name][method] = o;
  double const removed = static_cast<double>(o.trisIn - o.trisOut);
  state.SetItemsProcessed(static_cast<int64_t>(removed) * state.iterations());
  state.counters["tris_out"] = static_cast<double>(o.trisOut);
  state.counters["mean_err"] = o.error.mean;
  state.counters["max_err"] = o.error.max;
}

void PrintTable() {
  char const* methods[] = {"orv", "OpenMesh", "CGAL", "meshopt"};
  std::printf(
      "\nSimplification to 10 %% of the triangles (errors: distance from the result to the "
      "original,\nsampled, as a fraction of the bounding-box diagonal)\n");
  std::printf("%-14s %-9s %9s %9s %10s %13s %10s %10s\n", "mesh", "method", "tris in", "tris out",
              "time ms", "removed/s", "mean err", "max err");
  for (auto const& [mesh, byMethod] : Results()) {
    for (char const* m : methods) {
      auto it = byMethod.find(m);
      if (it == byMethod.end()) continue;
      Outcome const& o = it->second;
      double const rate = static_cast<double>(o.trisIn - o.trisOut) / o.seconds;
      std::printf("%-14s %-9s %9zu %9zu %10.1f %13.3e %10.2e %10.2e%s\n", mesh.c_str(), m, o.trisIn,
                  o.trisOut, o.seconds * 1e3, rate, o.error.mean, o.error.max,
                  o.replayed ? "" : "  (history replay FAILED)");
    }
    auto ours = byMethod.find("orv");
    if (ours == byMethod.end()) continue;
    for (int k = 1; k < 4; ++k) {
      char const* m = methods[k];
      auto it = byMethod.find(m);
      if (it == byMethod.end()) continue;
      std::printf("%-14s orv/%-8s time x%.3f   max err x%.2f   mean err x%.2f\n", mesh.c_str(), m,
                  ours->second.seconds / it->second.seconds,
                  ours->second.error.max / it->second.error.max,
                  ours->second.error.mean / it->second.error.mean);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string const dataDir = ORV_BENCH_DATA_DIR;
  std::vector<std::unique_ptr<IndexedMesh>> meshes;
  auto add = [&meshes](std::unique_ptr<IndexedMesh> m) {
    std::printf("mesh %-14s %8zu vertices %8zu triangles\n", m->name.c_str(), m->NumVerts(),
                m->NumTris());
    meshes.push_back(std::move(m));
  };
  {
    auto m = std::make_unique<IndexedMesh>();
    std::string const path = Env("ORV_BUNNY_JS", dataDir + "/bunny/package/index.js");
    if (orv::bench::ReadBunnyJs(path, *m)) {
      m->name = "bunny";
      add(std::move(m));
    } else {
      std::printf("bunny: skipped, %s not found (npm pack bunny, or set ORV_BUNNY_JS)\n",
                  path.c_str());
    }
  }
  std::string const cgalDir = Env("ORV_CGAL_MESHES", dataDir + "/data/meshes");
  for (char const* name : {"armadillo", "elephant", "fandisk"}) {
    auto m = std::make_unique<IndexedMesh>();
    std::string const path = cgalDir + "/" + name + ".off";
    if (orv::bench::ReadOff(path, *m)) {
      m->name = name;
      add(std::move(m));
    } else {
      std::printf("%s: skipped, %s not found (Debian's libcgal-demo)\n", name, path.c_str());
    }
  }
  add(std::make_unique<IndexedMesh>(orv::bench::BumpySphere(224)));

  std::vector<std::unique_ptr<orv::bench::SurfaceGrid>> grids;
  auto peer = [](bool (*fn)(IndexedMesh const&, size_t, PeerOutput&)) {
    return Method(
        [fn](IndexedMesh const& m, size_t t, PeerOutput& o, bool&) { return fn(m, t, o); });
  };
  std::vector<std::pair<std::string, Method>> methods = {
      {"orv", Method(&SimplifyOrv)},
      {"OpenMesh", peer(&orv::bench::SimplifyOpenMesh)},
      {"CGAL", peer(&orv::bench::SimplifyCgal)},
      {"meshopt", peer(&orv::bench::SimplifyMeshopt)},
  };
  std::map<std::string, std::string> prefix = {{"orv", "BM_Orv_Simplify/"},
                                               {"OpenMesh", "BM_OpenMesh_Simplify/"},
                                               {"CGAL", "BM_Cgal_Simplify/"},
                                               {"meshopt", "BM_Meshopt_Simplify/"}};
  for (auto const& m : meshes) {
    grids.push_back(std::make_unique<orv::bench::SurfaceGrid>(*m));
    orv::bench::SurfaceGrid const* grid = grids.back().get();
    for (auto const& [name, fn] : methods) {
      // A peer that is not installed answers false at once; probe it on a tiny mesh.
      IndexedMesh tiny = orv::bench::BumpySphere(2);
      PeerOutput probe;
      bool unused = true;
      if (!fn(tiny, tiny.NumTris() / 2, probe, unused)) continue;
      IndexedMesh const* mp = m.get();
      std::string const method = name;
      Method const f = fn;
      benchmark::RegisterBenchmark(
          (prefix[name] + m->name).c_str(),
          [mp, grid, method, f](benchmark::State& s) { RunMethod(s, mp, grid, method, f); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(m->NumTris() > 400000 ? 1 : 3);
    }
  }
  orv::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios({{"BM_Orv_Simplify/", "BM_OpenMesh_Simplify/"},
                        {"BM_Orv_Simplify/", "BM_Cgal_Simplify/"},
                        {"BM_Orv_Simplify/", "BM_Meshopt_Simplify/"}});
  PrintTable();
  benchmark::Shutdown();
  return 0;
}
