// OpenMesh's Decimater with the quadric module, as a peer of the simplification benchmark.
#include "simplify_peers.h"

#if defined(ORV_BENCH_HAVE_OPENMESH)
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Decimater/DecimaterT.hh>
#include <OpenMesh/Tools/Decimater/ModQuadricT.hh>
#endif

namespace orv::bench {

#if defined(ORV_BENCH_HAVE_OPENMESH)

// Builds an OpenMesh triangle mesh from the indexed input, decimates it by quadric error to a face
// count and writes the survivors back as flat arrays. Setting up the decimater, the decimation and
// the garbage collection are timed; the two copies are not.
bool SimplifyOpenMesh(IndexedMesh const& in, size_t targetTris, PeerOutput& out) {
  using Mesh = OpenMesh::TriMesh_ArrayKernelT<>;
  Mesh mesh;
  mesh.reserve(in.NumVerts(), in.NumTris() * 3 / 2, in.NumTris());
  std::vector<Mesh::VertexHandle> vh;
  vh.reserve(in.NumVerts());
  for (size_t i = 0; i < in.NumVerts(); ++i)
    vh.push_back(mesh.add_vertex(Mesh::Point(in.pos[3 * i], in.pos[3 * i + 1], in.pos[3 * i + 2])));
  for (size_t t = 0; t < in.NumTris(); ++t)
    mesh.add_face(vh[in.idx[3 * t]], vh[in.idx[3 * t + 1]], vh[in.idx[3 * t + 2]]);
  // The decimater marks what it deletes in the status attributes.
  mesh.request_vertex_status();
  mesh.request_edge_status();
  mesh.request_face_status();
  double const start = ThreadSeconds();
  {
    OpenMesh::Decimater::DecimaterT<Mesh> dec(mesh);
    OpenMesh::Decimater::ModQuadricT<Mesh>::Handle quadric;
    dec.add(quadric);
    // Without an error limit the quadric only ranks the collapses, and it does not forbid any for
    // their cost.
    dec.module(quadric).unset_max_err();
    // The modules must be added and configured before initialize, which has to come before
    // decimating.
    dec.initialize();
    // A vertex target of 0 is never reached, so the face target decides, unless the legal
    // collapses run out first.
    dec.decimate_to_faces(0, targetTris);
  }
  // Removes the marked elements and renumbers the rest, so that the indices written below match
  // the positions.
  mesh.garbage_collection();
  out.seconds = ThreadSeconds() - start;
  out.pos.clear();
  out.idx.clear();
  for (Mesh::VertexHandle v : mesh.vertices()) {
    Mesh::Point const& p = mesh.point(v);
    out.pos.insert(out.pos.end(), {p[0], p[1], p[2]});
  }
  for (Mesh::FaceHandle f : mesh.faces())
    for (Mesh::VertexHandle v : mesh.fv_range(f)) out.idx.push_back(static_cast<uint32_t>(v.idx()));
  return true;
}

#else

bool SimplifyOpenMesh(IndexedMesh const&, size_t, PeerOutput&) { return false; }

#endif

}  // namespace orv::bench
