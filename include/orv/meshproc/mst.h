// Euclidean minimum spanning trees on Delaunay triangulations (the tree is a subgraph of the
// Delaunay triangulation), by Prim's algorithm with an indexed heap.
//
//   orv::TAry<int> parent;
//   orv::MST(points, parent);        // parent[i]: the point that i hangs from, -1 at the root
//
// Keys are squared distances rounded to float; of two equal keys the neighbour offered first
// wins.
#ifndef ORV_MESHPROC_MST_H
#define ORV_MESHPROC_MST_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>

namespace orv {

// The tree of the planar points: parent gets one entry per point, -1 for the root (the point of
// the lowest index inserted) and for points that were not inserted (a coordinate that is not
// finite, or a point within 2e-8, city-block, of one inserted before it in the triangulation's
// spatial order); every other entry names the point it joins. No points: parent is left unchanged.
// The tree is taken on the edges between points of the framed triangulation (TriangulatePoints),
// which hold every edge of the tree, collinear sets and pairs included; the triangulation lives for
// the call only.
ORV_API void MST(TAry<FPoint> const& points, TAry<int>& parent);
// The tree on the edges of a mesh in the ring link form (the manifold and non-manifold forms
// work too), with coords giving the 3-D position of each vertex index: parent gets
// GetVIndSpan() entries, -1 for the root (the vertex of the lowest index that a face uses) and
// for indices that no face uses or that the tree does not reach. Nothing for a null mesh. Throws
// ErrorX "MST: vertex index beyond the coordinates" (parent unchanged) when the mesh has a vertex
// index that coords does not cover.
ORV_API void MST(DuTriang* mesh, TAry<FVector> const& coords, TAry<int>& parent);

}  // namespace orv

#endif  // ORV_MESHPROC_MST_H
