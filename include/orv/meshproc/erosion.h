// Trimming a triangulated range scan geometrically, and a geodesic distance map: CutBorder peels
// whole layers of faces off the borders, BBcut selects the points at both ends of a point set
// along a direction, RemoveEars eats isolated triangles and chains of ears, DeleteOuterFaces
// erodes the long thin triangles that a planar Delaunay triangulation puts along its convex
// hull, and GetDistMap gives shortest edge-path distances from source vertices.
//
//   orv::TAry<int> removed;
//   orv::CutBorder(removed, &mesh, 2);              // two layers; removed: lost vertex indices
//   orv::TAry<float> dist;
//   orv::GetDistMap(&mesh, sources, coords, dist);  // FLT_MAX where no source reaches
//
// A border corner is a corner (F, k) whose link F.neigh[k] is null or not mutual; its border
// edge runs from F.vert[next k] to F.vert[prev k]. The operations take temporary flag bits from
// the mesh's allocators (ErrorX when none are free) and give them back on every path. Out of
// memory: MemErrorX.
#ifndef ORV_MESHPROC_EROSION_H
#define ORV_MESHPROC_EROSION_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>

namespace orv {

class DuPlaneTriang;

// Triangulates points2d in the plane (point i as vertex i), drops the triangulation's frame,
// peels `layers` layers off its border (CutBorder on the mesh) and removes the points whose
// vertices lost all their faces from both arrays, keeping the order of the rest. removed
// receives their former indices in ascending order (emptied first); returns their number.
// Throws ErrorX "CutBorder: points2d and points3d differ in length" before changing anything.
ORV_API int CutBorder(TAry<int>& removed, TAry<FPoint>& points2d, TAry<FVector>& points3d,
                      int layers);
// Empties removed, then CutBorderOnce `layers` times (none for layers <= 0); removed receives the
// indices of the vertices of every layer, in the order they were deleted. Returns its length.
ORV_API int CutBorder(TAry<int>& removed, DuTriang* mesh, int layers);
// One layer: every face of the fan around the end vertex of every border edge is deleted (links
// into it cut), then the vertices left without faces; their indices are appended to removed.
// Returns how many were appended.
ORV_API int CutBorderOnce(TAry<int>& removed, DuTriang* mesh);

// Projects every point on the direction of `angle` in the x-z plane, d = sin(angle) z +
// cos(angle) x (in floats), and gives out (emptied first) the indices, in order, of the points
// with d below dmin + (dmax - dmin) low or above dmax - (dmax - dmin) high; a point exactly on a
// bound is not taken. A negative high counts as low. Returns out's length; 0 (out empty) when
// low is negative or not a number.
ORV_API int BBcut(TAry<FVector>& points, TAry<int>& out, float angle, float low, float high);

// Deletes every isolated triangle (three null links) and every ear (two null links), and
// following each ear the faces that become ears once it is gone, among the faces whose vertices
// all have non-negative indices; each face is counted once. Then the vertices left without
// faces are deleted; when any were and removed is given, removed is emptied and receives their
// indices. Returns the number of faces deleted.
ORV_API int RemoveEars(DuTriang* mesh, TAry<int>* removed);

// Erodes the long thin triangles along the convex hull of a planar triangulation (positions
// from the vertices, PlanePos): starting from the faces with a vertex of negative index (the
// frame), a face G next to a face already taken whose shared edge is G's strictly longest edge,
// and which is thin against its circumcircle (10 x its signed area < pi R^2), is taken too, and
// so on breadth first. Taken faces carry the removed flag (bit 1, value 2) and are deleted
// (links into them cut), together with every other face that carried that flag already.
ORV_API void DeleteOuterFaces(DuPlaneTriang* mesh);

// Dijkstra's shortest paths along the mesh edges: distances gets one entry per coordinate, 0 at
// the sources and the length of the shortest edge path from a source elsewhere (edge lengths
// from coordinates, keyed by vertex index, summed in double and stored as float); FLT_MAX where
// no source reaches. Neighbours are taken by the spot walks of the mesh's link form (the ring
// form when umfMode is set and no link is null); vertices of negative index are not entered.
// Throws ErrorX "GetDistMap: vertex index outside the coordinates" (before changing anything)
// when a face or a source uses a vertex index that coordinates does not hold.
ORV_API void GetDistMap(DuTriang* mesh, PtrTAry<DuVert>& sources, TAry<FVector>& coordinates,
                        TAry<float>& distances);
// The same.
ORV_API void GetDistMap2(DuTriang* mesh, PtrTAry<DuVert>& sources, TAry<FVector>& coordinates,
                         TAry<float>& distances);

}  // namespace orv

#endif  // ORV_MESHPROC_EROSION_H
