// meshoptimizer's meshopt_simplify, as a peer of the simplification benchmark.
#include "simplify_peers.h"

#if defined(ORV_BENCH_HAVE_MESHOPT)
#include <meshoptimizer.h>
#endif

namespace orv::bench {

#if defined(ORV_BENCH_HAVE_MESHOPT)

bool SimplifyMeshopt(IndexedMesh const& in, size_t targetTris, PeerOutput& out) {
  out.idx.assign(in.idx.size(), 0);
  float error = 0;
  double const start = ThreadSeconds();
  // No error bound: only the triangle target stops it, as for the others.
  size_t const n =
      meshopt_simplify(out.idx.data(), in.idx.data(), in.idx.size(), in.pos.data(), in.NumVerts(),
                       3 * sizeof(float), targetTris * 3, 1.0f, 0, &error);
  out.seconds = ThreadSeconds() - start;
  out.idx.resize(n);
  out.pos = in.pos;
  return true;
}

#else

bool SimplifyMeshopt(IndexedMesh const&, size_t, PeerOutput&) { return false; }

#endif

}  // namespace orv::bench
