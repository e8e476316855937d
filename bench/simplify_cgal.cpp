// CGAL's edge-collapse simplification with the Garland-Heckbert plane policies, as a peer of the
// simplification benchmark.
#include "simplify_peers.h"

#if defined(ORV_BENCH_HAVE_CGAL)
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Count_stop_predicate.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/GarlandHeckbert_plane_policies.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>
#endif

namespace orv::bench {

#if defined(ORV_BENCH_HAVE_CGAL)

// Copies the indexed mesh into a CGAL surface mesh, collapses edges down to a target count and
// writes the result back as flat arrays. The time covers building the policies, the collapse and
// the compaction, but neither copy. The output's old contents are replaced. Without CGAL, the stub
// below returns false and leaves the output untouched.
bool SimplifyCgal(IndexedMesh const& in, size_t targetTris, PeerOutput& out) {
  using Kernel = CGAL::Simple_cartesian<double>;
  using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
  namespace SMS = CGAL::Surface_mesh_simplification;
  Mesh mesh;
  mesh.reserve(static_cast<Mesh::size_type>(in.NumVerts()),
               static_cast<Mesh::size_type>(in.NumTris() * 3 / 2),
               static_cast<Mesh::size_type>(in.NumTris()));
  std::vector<Mesh::Vertex_index> vh;
  vh.reserve(in.NumVerts());
  for (size_t i = 0; i < in.NumVerts(); ++i)
    vh.push_back(
        mesh.add_vertex(Kernel::Point_3(in.pos[3 * i], in.pos[3 * i + 1], in.pos[3 * i + 2])));
  for (size_t t = 0; t < in.NumTris(); ++t)
    mesh.add_face(vh[in.idx[3 * t]], vh[in.idx[3 * t + 1]], vh[in.idx[3 * t + 2]]);
  // The stop is by edges: a triangle mesh has about 3/2 edges per face.
  size_t const faces = mesh.number_of_faces();
  // Both counts come from the built mesh and not from the input, because add_face refuses a
  // triangle that would break the manifold structure.
  size_t const edges = mesh.number_of_edges();
  // For 20480 faces, 30720 edges and a target of 2048 triangles this gives 30720 * 2048 / 20480 =
  // 3072 edges. Multiplying first keeps the integer division from losing the ratio.
  size_t const targetEdges = faces > 0 ? edges * targetTris / faces : 0;
  double const start = ThreadSeconds();
  {
    SMS::Count_stop_predicate<Mesh> stop(targetEdges);
    SMS::GarlandHeckbert_plane_policies<Mesh, Kernel> gh(mesh);
    SMS::edge_collapse(mesh, stop,
                       CGAL::parameters::get_cost(gh.get_cost()).get_placement(gh.get_placement()));
  }
  // Collapsed elements are only marked as removed until this call. Compacting makes the vertex
  // indices contiguous, so that v.idx() below matches the order in which positions are written.
  mesh.collect_garbage();
  out.seconds = ThreadSeconds() - start;
  out.pos.clear();
  out.idx.clear();
  for (Mesh::Vertex_index v : mesh.vertices()) {
    Kernel::Point_3 const& p = mesh.point(v);
    out.pos.insert(out.pos.end(), {static_cast<float>(p.x()), static_cast<float>(p.y()),
                                   static_cast<float>(p.z())});
  }
  for (Mesh::Face_index f : mesh.faces())
    for (Mesh::Vertex_index v : CGAL::vertices_around_face(mesh.halfedge(f), mesh))
      out.idx.push_back(static_cast<uint32_t>(v.idx()));
  return true;
}

#else

bool SimplifyCgal(IndexedMesh const&, size_t, PeerOutput&) { return false; }

#endif

}  // namespace orv::bench
