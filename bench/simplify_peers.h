// The simplification benchmark's peers, each in a translation unit of its own (CGAL's templates
// take long to compile): OpenMesh's Decimater with its quadric module, CGAL's edge-collapse
// simplification with the Garland-Heckbert plane policies, and meshoptimizer's meshopt_simplify.
// Each takes the same indexed mesh, simplifies it to about targetTris triangles and returns the
// result and the seconds spent simplifying (building the peer's own mesh is not timed). A peer
// that was not found at configure time returns false.
#ifndef ORV_BENCH_SIMPLIFY_PEERS_H
#define ORV_BENCH_SIMPLIFY_PEERS_H

#include "simplify_support.h"

namespace orv::bench {

struct PeerOutput {
  std::vector<float> pos;
  std::vector<uint32_t> idx;
  double seconds = 0;
};

bool SimplifyOpenMesh(IndexedMesh const& in, size_t targetTris, PeerOutput& out);
bool SimplifyCgal(IndexedMesh const& in, size_t targetTris, PeerOutput& out);
bool SimplifyMeshopt(IndexedMesh const& in, size_t targetTris, PeerOutput& out);

}  // namespace orv::bench

#endif  // ORV_BENCH_SIMPLIFY_PEERS_H
