// Constrained planar triangulation: points and polylines threaded through a planar Delaunay
// triangulation (DuPlaneTriang, <orv/meshproc/delaunay.h>) so that every polyline segment
// becomes a chain of triangulation edges, with the segments' link ranks kept for the winding
// rules of TriangWithLinkRank (<orv/meshproc/linkrank.h>).
//
//   orv::TriangLine tl;                        // no triangulation yet, proxy tolerance 0
//   tl.SetPList(points, -1);                   // the caller's points; new vertices numbered
//                                              // from points.count up
//   tl.AddLines(loops, true);                  // closed polylines of point indices
//   tl.Purge(orv::TriangWithLinkRank::kEvenOdd);   // delete the outside
//   orv::TAry<orv::FPoint> pos;
//   std::unique_ptr<orv::DuPlaneTriang> t(tl.DetachTriang(&pos));  // pos: every vertex by index
//
// Points are inserted with Delaunay flips that never break a constraint edge; a point that lies
// on a constraint splits it. A segment is threaded from one vertex to the next: a crossing
// within the proxy tolerance of an endpoint of the crossed edge routes it through that endpoint;
// otherwise an unconstrained crossed edge is flipped where its quadrilateral is strictly convex;
// a crossed constraint within the proxy of a vertex next to the crossing is bent through that
// vertex; and otherwise a new vertex splits the crossed edge (a line crossing on a constraint
// edge, an edge split on another). Where float rounding would put the crossing outside a thin
// face, the crossed line is bent through that face's nearly collinear vertex, or the thin face's
// long edge is flipped away first. No operation folds a face. Each piece of a segment adds rank
// +1 in the direction of the polyline. Faces are renumbered when a triangulation is attached and
// new faces take the next indices, so that face indices address the rank table. The result is a
// constrained triangulation, Delaunay away from the segments' paths (edges flipped to thread a
// segment are not flipped back).
//
// Counters (public): line crossings, edge splits, points skipped as too close to the previous
// one, repeated points, points merged with an existing vertex, and errors (points that could not
// be placed: outside the frame or not located; segments whose threading failed or did not end
// within its step bound). They are set to 0 whenever a line sets up the frame: at the first
// line or SetBBox, and at the first line after each SetPList. With logging enabled
// (LogEnabledQ), a point too close to the previous one logs "Point #<i>=<x y> too close to
// previous <x y>\r\n", and an error "#<i> - Error in planar triangulation\r\n", i being the
// point's index in the point list (its position in the line for lines of points).
#ifndef ORV_MESHPROC_TRIANGLINE_H
#define ORV_MESHPROC_TRIANGLINE_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/bbox.h>
#include <orv/geometry/vector.h>
#include <orv/meshproc/delaunay.h>
#include <orv/meshproc/linkrank.h>

namespace orv {

// Told before a new vertex is made on a crossed edge, so that the host can interpolate its own
// per-vertex data for it.
class ORV_API LineSplitCB {
 public:
  // edge: the corner handle of the crossed edge (the edge opposite its corner); weight: the
  // weight 1 - t of the edge's right endpoint (the endpoint F.vert[next c] of the edge's face
  // F seen from the segment), t being the position of the crossing from the right endpoint to
  // the left one, clamped to [0, 1] (0 when not a number). The new vertex takes the next index.
  virtual void OnSplit(DuEFace edge, float weight) = 0;
  virtual ~LineSplitCB() = default;
};

class ORV_API TriangLine : public TriangWithLinkRank {
 public:
  // The planar triangulation worked on (owned or not); the base's mesh points at it while
  // attached.
  delptr<DuPlaneTriang> triangulation;
  // Points and crossings closer than this (city-block distance) to a vertex are merged with it;
  // also the triangulation's coincidence epsilon.
  float proxy;
  // The frame has been set from a bounding box.
  bool boxSet;
  // Optional; told before a new vertex is made on a crossed edge. Set by the host; null by
  // default.
  LineSplitCB* splitCB;
  // Vertex index given to the next automatically numbered vertex.
  int nextIndex;
  // Points take the indices of the point list instead of automatic ones.
  bool indicesGiven;
  // The point list, addressed by index (the caller's, not owned).
  FPoint* pointList;
  int pointCount;
  // Counters.
  int lineCrossings;  // new vertices where a segment crossed a constraint edge
  int edgeSplits;     // new vertices on unconstrained edges that could not be flipped
  int tooClose;       // points within the proxy of the previous point of their line
  int repeated;       // points coinciding with the previous vertex of their line
  int merged;         // points merged with another existing vertex
  int errors;         // points or segments that could not be placed

  // With t: attaches it (faces renumbered, ranks 0), owns it and sets its epsilon to proxy.
  // Counters 0, no callback, empty point list, box not set.
  explicit TriangLine(DuPlaneTriang* t = nullptr, float proxy = 0);
  // Deletes an owned triangulation.
  ~TriangLine() override;

  // The proxy tolerance, and the triangulation's epsilon.
  void SetProxy(float p);
  // Attaches t (faces renumbered, ranks 0), deletes a previously owned triangulation other than
  // t, keeps t with the given ownership and sets its epsilon to the proxy.
  void SetTriang(DuPlaneTriang* t, bool own);
  // When points is not null, it receives the positions of the vertices by vertex index (length
  // GetVIndSpan(), (0, 0) where no vertex has the index). Then the rank table, the next index,
  // the box flag and the attachment are reset, and the triangulation is returned; the caller
  // owns it (null when there is none).
  DuPlaneTriang* DetachTriang(TAry<FPoint>* points = nullptr);
  // Makes the triangulation from the box (when there is none yet; see AddLine), box set.
  // Throws ErrorX "TriangLine: empty bounding box" for a box without points.
  void SetBBox(TPBBox<float> const& box);
  // The point list for AddLine by indices (the caller keeps the points alive while lines use
  // them); next index := nextIdx, or the point count when nextIdx is negative; indices given;
  // box not set, so that the next line fits a triangulation to its points when there is none
  // yet (lines added before keep their ranks).
  void SetPList(aryptr<FPoint> const& points, int nextIdx);
  // out := the vertex positions by vertex index, as DetachTriang gives them.
  void GetPList(TAry<FPoint>& out) const;

  // A polyline through points of the point list, and when closed the segment from its last
  // vertex back to its first. Without a triangulation (or with the box not set and no
  // triangulation) one is made from the bounding box of the listed points widened by 10 % of
  // its larger side. Throws ErrorX "TriangLine: point index out of range" (before any change)
  // for an index outside the point list.
  void AddLine(aryptr<int> indices, bool closed);
  // When the box is not set, makes the triangulation from the points' box (when there is none);
  // then the points become the point list with automatic indices from the triangulation's
  // GetVIndSpan(), and the polyline through all of them is added. The point list stays set to
  // points after the call.
  void AddLine(aryptr<FPoint> const& points, bool closed);
  // The box of all listed points first (when not set), indices given, then AddLine for each.
  void AddLines(aryptr<TAry<int>> const& lines, bool closed);
  void AddLines(aryptr<TAry<FPoint>> const& lines, bool closed);

  // FixTriang(0), then the border loops of the triangulation (FindEdges,
  // <orv/meshproc/holes.h>), each as the list of the start vertices of its border edges in
  // order. loops is emptied first. Nothing more without a triangulation.
  void GetEdges(TAry<PtrTAry<DuVert>>& loops);
  // Removes the frame (RemoveSteinerPoints) and splits the vertices where faces meet only at a
  // vertex (BreakBowTies, <orv/mesh/repair.h>), numbering the new vertices from span
  // (GetVIndSpan() when span is below 1); each new vertex gets the position of the vertex it was
  // split from. Throws the ErrorX of BreakBowTies when span is below the vertex index span. After
  // it no point can be added (the frame is gone: points are counted as errors).
  void FixTriang(int span);

 private:
  void Init(TPBBox<float> const& box);
  // Inserts the point with flips that keep every constraint; a corner of the new vertex, or
  // null (hitCorner of the triangulation then tells about a coincident vertex).
  DuEFace AddConstrained(FPoint const& p, int index);
  // Threads the segment from e's vertex to target; false when it failed or was cut off.
  bool GrantLink(DuEFace e, DuVert* target);
  // From a corner of the current vertex V: the corner at target when an edge V-target exists
  // (its ranks added), else the face whose far edge the segment leaves V through (walk state
  // set); null when none is found.
  DuEFace Rotate(DuEFace e, DuVert* target);
  // After the crossed edge was flipped at e: the next handle of the walk.
  DuEFace InternalFlip(DuEFace e, DuVert* target);
  // Whether flipping the crossed edge at e gives two proper triangles (the quadrilateral is
  // strictly convex at the crossing).
  bool InternalCanFlip(DuEFace e) const;
  // Splits the crossed edge at e at the point x (the split callback is told first, with the
  // weight): a corner of the new vertex; null (nothing changed, nothing told) when x would not
  // lie strictly inside the two faces of the edge.
  DuEFace InsertNew(DuEFace e, FPoint const& x, float weight);
  // Flips away the long edge of the thin face of g (the edge opposite its widest angle) when it
  // is not g's own edge and its quadrilateral is strictly convex; a constraint along it is bent
  // through the face's widest corner, only when that corner lies within float rounding of it.
  bool FlipThinFace(DuEFace g);
  // Rank +1 in the direction b -> a on the edge between the vertices a and b of face f.
  void GrantEdge(DuFace* f, DuVert* a, DuVert* b);
  // Side value of a vertex: negative left of the directed segment, positive right, 0 on its
  // line (exact sign).
  double Side(DuVert const* x) const;

  // GetVIndSpan() of the triangulation, kept up to date as this object adds vertices (it is
  // taken again when the vertex count changed otherwise).
  int VIndSpan();
  void NoteNewVertex(int index);
  int m_spanCache = 0;
  int m_spanVerts = -1;

  // Walk state.
  DuVert* m_origin = nullptr;
  DuVert* m_target = nullptr;
  DuVert* m_right = nullptr;
  DuVert* m_left = nullptr;
  double m_rightSide = 0;
  double m_leftSide = 0;
};

}  // namespace orv

#endif  // ORV_MESHPROC_TRIANGLINE_H
