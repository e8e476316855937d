// Fitting shapes and maps to point sets: spheres (FitSphere, FitCenterSphere), planes (FitPlane,
// PlaneProjector, which flattens a planar 3-D polygon), the least-squares 2-D similarity of two
// point lists (GetTransform, a Conformal map), the two operations of MDistorter, the weighted
// registration of two lists of corresponding 3-D points (FitDiff), and the nearest point of a
// segment or a triangle.
//
//   orv::PlaneProjector pp;
//   orv::TAry<orv::FPoint> flat;
//   if (pp.Project(polygon, flat)) ...            // flat[i]: polygon[i] in its own plane
//   orv::CTransform xf;
//   if (orv::FitDiff(a, b, n, xf, false, nullptr)) // xf.Apply(b[i]) ~ a[i]
//   orv::FVector c; float r2;
//   orv::FitSphere(points, n, c, r2);              // centre and squared radius
//
// Arrays stay the caller's; nothing survives a call except the fields of a FitPlane or a
// PlaneProjector. Only FitDiff logs, and only the functions that say so throw.
#ifndef ORV_GEOMETRY_FITTING_H
#define ORV_GEOMETRY_FITTING_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/ort.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/vector.h>

namespace orv {

// The sphere through n points in the algebraic least-squares sense (free radius): centre and
// the squared radius (no square root is taken). n = 0 or coplanar points give meaningless or
// non-finite values; the caller passes enough distinct points.
ORV_API void FitSphere(FVector const* points, int n, FVector& centre, float& sqrRadius);

// The centre of the sphere of the given squared radius that fits the n points best (the zero of
// the gradient of sum (|p_i - m|^2 - r^2)^2 by Newton steps from the FitSphere centre, at most
// 101 steps, stopping when a step moves the centre by less than r^2 1e-10 squared).
ORV_API void FitCenterSphere(FVector const* points, int n, FVector& centre, float sqrRadius);

// The point of the segment ab nearest to p; a for a degenerate segment (a = b) or a NaN.
ORV_API FVector NearestAtLine(FVector const& p, FVector const& a, FVector const& b);

// The point of the closed triangle abc nearest to p (TriInfo::NAT).
ORV_API FVector NearestAtTriangle(FVector const& p, FVector const& a, FVector const& b,
                                  FVector const& c);

// A least-squares plane n.x = 1 through raw (uncentred) points.
class ORV_API FitPlane {
 public:
  Ort frame = Ort(UnitTag());         // the rotation that takes the normal onto (0, 0, 1)
  FVector normal = FVector(0, 0, 1);  // the unit plane normal

  // Fits the plane and sets frame and normal; the normal is negated when the points' z sum is
  // negative. When the model n.x = 1 cannot be solved reliably (a plane through or near the
  // origin, a small patch far away), the normal is that of the orthogonal least-squares plane
  // through the centroid, oriented with z >= 0 (then y >= 0, then x >= 0). Returns false, with
  // the identity frame and the normal (0, 0, 1), when the points span no plane (fewer than
  // three independent points).
  [[nodiscard]] bool Compute(aryptr<FVector> points);
  // The normal of Compute without its frame: normal receives the unit normal before the sign
  // rule, and the result is that normal, negated when the z sum is negative. Where Compute
  // turns to the orthogonal fit both are its oriented normal; points that span no plane give
  // (0, 0, 1) for both. frame is not touched.
  FVector GetNormal(aryptr<FVector> points);
  // The unit normal of the closed loop: the sum over i = 1 .. count-2 of
  // (p_i - p_0) x (p_(i+1) - p_i), normalised; (0, 0, 0) for two points or fewer. The object
  // is not touched.
  FVector GetNormalFromLoop(aryptr<FVector> loop) const;
};

// Flattens a planar 3-D polygon into its own plane.
class ORV_API PlaneProjector {
 public:
  FVector origin = FVector(0, 0, 0);  // the first point of the last projected polygon
  Ort frame = Ort(UnitTag());         // the rotation that takes its normal onto (0, 0, 1)

  // origin = p_0; the normal N is the sum over i = 1 .. count-2 of (p_i - p_0) x (p_(i+1) -
  // p_0), normalised; frame = RotateTo((0, 0, 1), N, 1); out[i] = x and y of
  // frame (p_i - origin) (the dropped z is the distance from the plane through p_0). A plane
  // point (x, y) maps back as origin + frame.Tod((x, y, 0)). out always gets count elements
  // (growing as arrays do). False for an empty polygon and when N is zero or not a number (all
  // points collinear or coincident): then out holds zeros and frame is unchanged (origin is
  // p_0 unless the polygon is empty).
  [[nodiscard]] bool Project(aryptr<FVector> polygon, TAry<FPoint>& out);
  // The same for the n points from points.
  [[nodiscard]] bool Project(FVector const* points, int n, TAry<FPoint>& out) {
    return Project(aryptr<FVector>(const_cast<FVector*>(points), n), out);
  }
};

// The complex-linear map z -> factor z + translation on points read as complex numbers
// x + i y: a rotation, a uniform scale and a shift. The default is the identity.
class ORV_API Conformal {
 public:
  DPoint translation = DPoint(0, 0);
  DPoint factor = DPoint(1, 0);  // re + i im
};

// The Conformal that takes from onto to in the least-squares sense, pairing from[i] with to[i].
// No point gives the identity, one point a pure translation. Coincident points give
// non-finite values. Throws ErrorX "GetTransform: fewer target points than source points" when
// to is shorter than from.
ORV_API Conformal GetTransform(aryptr<FPoint> const& from, aryptr<FPoint> const& to);

// Two helpers of mesh distortion; they use only their arguments.
class ORV_API MDistorter {
 public:
  // With d_i = v - points[i] over i < n: S = sum d_i weights[i] / (|d_i|^2 + DBL_MIN) and
  // W = sum weights[i]; v becomes S W / (|S|^2 + DBL_MIN). n <= 0 gives (0, 0, 0). Throws
  // ErrorX "MDistorter::Conformal: n exceeds the arrays" when points or weights hold fewer
  // than n elements.
  static void Conformal(FVector& v, aryptr<FVector> points, aryptr<float> weights, int n);
  // The rotation that takes the eigenvector of the smallest eigenvalue of
  // (1/count) sum p_i p_i^T (raw points) onto the y axis. An empty array gives meaningless
  // values.
  static Ort Transform(aryptr<FVector> points);
};

// The similarity (or, without withScale, rigid) transform that carries b[i] onto a[i] in the
// weighted least-squares sense, by the closed-form quaternion method of absolute orientation:
// out.Apply(b[i]) ~ a[i]. weights may be null (all 1). False, with out the unit transform,
// when n < 3 (logging "FitDiff: less than 3 points received.\r\n" when the log is enabled),
// when the weights do not sum to a positive number, and when the points determine no rotation
// (all of a or all of b coincide).
[[nodiscard]] ORV_API bool FitDiff(FVector const* a, FVector const* b, int n, CTransform& out,
                                   bool withScale, float const* weights);

}  // namespace orv

#endif  // ORV_GEOMETRY_FITTING_H
