// Range-scan clean-up: the faces that a triangulated range scan gets wrong (long edges across
// depth jumps, faces seen edge-on, spikes from single bad samples, small detached islands) are
// marked with a caller's face flag, grouped into connected clusters, the large good regions kept
// and small bad ones forgiven; the caller (or PurgeTriang) then deletes what stays marked. The
// thresholds travel in one Filt3D record, which has a one-line text form.
//
//   orv::Filt3D f{0.05f, 0.02f, 0, 0.01f, 1, 0, 0.001f};   // no view or spike test
//   orv::PurgeTriang(&mesh, coords, f);                     // marked faces and lone vertices go
//
//   orv::TAry<int> removed;                                 // from raw scan points:
//   int n = orv::RemSpikes(removed, points2d, points3d, f); // triangulates, cleans, drops points
//
// Face masks are flag bits the caller owns (usually one from DuTriang::AllocFaceFlag); a face
// "carries the mask" when it has every bit of it. Clusters are faces joined by non-null links.
// Vertex flag bit 2 (the edge flag) is set on the border vertices that MarkBadFaces meets and is
// left set. The operations take temporary flag bits from the mesh's allocators (ErrorX when none
// are free) and give them back on every path. Out of memory: MemErrorX.
#ifndef ORV_MESHPROC_SCANCLEAN_H
#define ORV_MESHPROC_SCANCLEAN_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>

#include <iosfwd>

namespace orv {

class DuTrans;

// The thresholds of the clean-up, in this order. A threshold marked "off when <= 0" switches
// its test off instead of failing.
struct Filt3D {
  float maxEdge;             // longest allowed edge of a face; off when <= 0
  float maxDepthSpan;        // largest allowed span of a face's z coordinates; off when <= 0
  float badViewFraction;     // fraction of the visible faces that MarkBadViewFaces marks
  float minClusterFraction;  // a good cluster is kept only when larger than this fraction of
                             // all good faces
  int maxClusters;           // at most this many good clusters (the largest) are kept; no limit
                             // when <= 0
  float minAngleSum;         // smallest allowed sum of face angles (radians) at an interior
                             // vertex; off when <= 0
  float forgiveFraction;     // bad clusters of at most this fraction of all good faces are
                             // restored
};

// Text form: the seven values in field order separated by one blank, the floats as "%g" (six
// significant digits) and the int as "%d", then "\n"; always in the "C" locale.
ORV_API cstring& operator<<(cstring& s, Filt3D const& f);
ORV_API std::ostream& operator<<(std::ostream& os, Filt3D const& f);
// Reads four floats, an int and two floats, each after white space, in the "C" locale (reals
// also as "inf", "nan" and the Windows forms "1.#INF", "1.#QNAN"); the line end is not consumed.
// A field that does not read sets failbit, and the fields from there on are left as they were.
ORV_API std::istream& operator>>(std::istream& is, Filt3D& f);

// Marks the worst-viewed textured faces: each visible face gets the ratio of its signed texture
// area to its 3-D area (FLT_MAX for a face of an untextured part, for a zero-area face and for a
// face whose texture coordinates or positions do not exist); of the (face count x
// badViewFraction, truncated) faces with the smallest ratios (ties in the fixed order of CoSort),
// those with a ratio below FLT_MAX get the mask: such faces are never bad views. Returns how
// many were marked. The mesh's own coordinates are used; `coordinates` is not read.
ORV_API int MarkBadViewFaces(DuTrans* mesh, TAry<FVector>& coordinates, int mask,
                             Filt3D const& filter);

// Sets the mask on every bad face of the list and clears it on every good one; returns the
// number marked. A face with a vertex of negative index is bad (its other vertices get the edge
// flag); else a face with an edge longer than maxEdge or a z span above maxDepthSpan is bad.
// Both vertices of every edge whose link is null or not mutual get the edge flag. With
// minAngleSum > 0, every vertex without the edge flag whose face angles add up to less than
// minAngleSum is a spike, and its whole fan is marked. coordinates are keyed by vertex index.
// Throws ErrorX "MarkBadFaces: vertex index outside the coordinates" (before changing anything)
// when a face uses a vertex index that coordinates does not hold.
ORV_API int MarkBadFaces(DuTriang* mesh, TAry<FVector>& coordinates, int mask,
                         Filt3D const& filter);

// Groups the faces into clusters (bad and good are emptied first, their clusters deleted; work
// is a scratch queue). Faces with a vertex of negative index (the frame of a planar
// triangulation) and the marked faces connected to them are set aside; every other face belongs
// to exactly one cluster: bad clusters hold connected faces that carry the mask, good clusters
// connected faces with none of its bits, each in breadth-first order from the first face of the
// list that it holds.
ORV_API void Clusterize(DuTriang* mesh, int mask, DelPtrAry<PtrTAry<DuFace>>& bad,
                        DelPtrAry<PtrTAry<DuFace>>& good, PtrTAry<DuFace>& work);

// Orders good by size, largest first (equal sizes keep their order), and marks every face of
// every good cluster except the first maxClusters (all of them when maxClusters <= 0) of more
// than (total x minClusterFraction, truncated) faces, total being the number of good faces. Then
// every bad cluster of 1 to (total x forgiveFraction, truncated) faces loses the mask.
ORV_API void FilterClusters(int mask, DelPtrAry<PtrTAry<DuFace>>& bad,
                            DelPtrAry<PtrTAry<DuFace>>& good, Filt3D const& filter);

// MarkBadFaces, Clusterize, FilterClusters; the marked faces are left for the caller to delete.
ORV_API void RemSpikes(DuTriang* mesh, TAry<FVector>& coordinates, Filt3D const& filter, int mask);

// The same on raw scan points: points2d are triangulated in the plane (point i as vertex i),
// RemSpikes runs with points3d as coordinates, the marked faces are deleted and the points whose
// vertices lost all their faces are removed from both arrays (the order of the rest kept).
// removed receives their former indices in ascending order (emptied first); returns their
// number. Throws ErrorX "RemSpikes: points2d and points3d differ in length" before changing
// anything.
ORV_API int RemSpikes(TAry<int>& removed, TAry<FPoint>& points2d, TAry<FVector>& points3d,
                      Filt3D const& filter);

// MarkBadFaces with a temporary face bit, Clusterize and FilterClusters twice, then the marked
// faces are deleted (links into them cut) and the vertices left without faces deleted.
ORV_API void PurgeTriang(DuTriang* mesh, TAry<FVector>& coordinates, Filt3D const& filter);

// Appends the faces of every connected component of at most `size` percent of the face count
// (size > 0, rounded) or of at most -size faces (size <= 0) to out, gives every face in out (also
// those it held before) the mask, and returns out's length.
ORV_API int MarkSmallClusters(DuTriang* mesh, PtrTAry<DuFace>& out, int mask, int size);

// Appends start and, breadth first through non-null links, every face reachable from it that
// lacks every bit of flag; each appended face gets the flag.
ORV_API void GetCluster(DuFace* start, int flag, PtrTAry<DuFace>& out);
// The same, following only faces whose flags AND mask equal value.
ORV_API void GetCluster(DuFace* start, int flag, int mask, int value, PtrTAry<DuFace>& out);

}  // namespace orv

#endif  // ORV_MESHPROC_SCANCLEAN_H
