// Sampled curves: thinning an evenly sampled function to the samples needed to follow it within
// a tolerance, and smoothing a closed polygon by interpolatory subdivision.
//
//   orv::TAry<float> samples = ..., keptValues;
//   orv::TAry<int> keptIndices;
//   orv::arrsimp(samples, keptValues, keptIndices, 0.5f);   // appends the samples kept
//
//   orv::TAry<orv::FPoint> outline = ..., smooth;
//   orv::Spline(outline, smooth, 0.1f);   // edges refined to <= 0.1, passes every vertex
//
// Both functions keep no state and take no lock; memory comes from the arrays (MemErrorX
// "realloc failed" when they cannot grow).
#ifndef ORV_GEOMETRY_CURVES_H
#define ORV_GEOMETRY_CURVES_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>

namespace orv {

// Thins the samples in[0 .. n-1] (a function of the sample index) by recursive splitting at the
// sample of largest vertical deviation from the chord (Douglas-Peucker): a run of samples is
// replaced by its chord when no inner sample lies farther than tol from it (the first of equal
// deviations splits). With tol > 0, appends the kept samples' values to vals and their indices
// to idx, in increasing index order; the first and the last sample are always kept, an empty in
// appends nothing. With tol <= 0 (or NaN), replaces vals by a copy of in and idx by 0 .. n-1.
ORV_API void arrsimp(TAry<float>& in, TAry<float>& vals, TAry<int>& idx, float tol);

// Smooths the closed polygon in (the last point joins the first) into out, which is replaced:
// the four-point interpolatory subdivision (weights -1/16, 9/16, 9/16, -1/16) inserts a point
// after every edge longer than |tol| and repeats until no edge is longer; then each stretch
// between two input vertices is thinned with the tolerance 0.2 |tol| (Douglas-Peucker on the
// distance to the chord). The result passes through every input vertex, in order, and has no
// repeated first point. With fewer than 4 points out becomes a copy of in. in and out may be the
// same array.
// Fails: the refinement may grow the polygon to at most max(4194304, 8 n) points; a tolerance so
// small that it would need more (tol = 0, or tiny beside the polygon's edges) throws ErrorX
// "Spline: tolerance too small for the polygon" and leaves out empty.
ORV_API void Spline(TAry<FPoint>& in, TAry<FPoint>& out, float tol);

}  // namespace orv

#endif  // ORV_GEOMETRY_CURVES_H
