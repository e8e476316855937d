// Rotation matrices and their conversions to quaternions, stereo vectors and axis-angle form.
#include <orv/geometry/ort.h>

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/core/random.h>

#include <cfloat>
#include <cmath>

namespace orv {

namespace {

const double kPi = 3.141592653589793;

struct DQuat {
  double x, y, z, w;
};

// Divides by the length; shorter than FLT_EPSILON, or not a number, gives the identity.
DQuat Renormalized(DQuat q) {
  double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(n >= FLT_EPSILON)) return DQuat{0.0, 0.0, 0.0, 1.0};
  double k = 1.0 / n;
  return DQuat{q.x * k, q.y * k, q.z * k, q.w * k};
}

}  // namespace

// A static downcast: nothing is converted or checked, and the reference names the same nine
// numbers. The caller must know that the matrix is a rotation.
Tensor::operator Ort&() { return static_cast<Ort&>(*this); }

Tensor::operator Ort const&() const { return static_cast<Ort const&>(*this); }

// Expects a unit quaternion, since each diagonal term relies on x*x + y*y + z*z + w*w = 1. For z =
// w = sqrt(1/2), a quarter turn about z, m[0] and m[4] become 0, m[1] = -1, m[3] = 1 and m[8] = 1.
void Ort::SetFromQuaternion(double x, double y, double z, double w) {
  m[0] = 2.0 * (x * x + w * w) - 1.0;
  m[1] = 2.0 * (x * y - z * w);
  m[2] = 2.0 * (x * z + y * w);
  m[3] = 2.0 * (x * y + z * w);
  m[4] = 2.0 * (y * y + w * w) - 1.0;
  m[5] = 2.0 * (y * z - x * w);
  m[6] = 2.0 * (x * z - y * w);
  m[7] = 2.0 * (y * z + x * w);
  m[8] = 2.0 * (z * z + w * w) - 1.0;
}

// Rodrigues' formula: a must have unit length, and c and s must be the cosine and sine of one
// angle. The signs agree with SetFromQuaternion, so both give the same matrix for the same turn.
void Ort::SetFromAxisAngle(DVector const& a, double c, double s) {
  double t = 1.0 - c;
  m[0] = c + t * a.x * a.x;
  m[4] = c + t * a.y * a.y;
  m[8] = c + t * a.z * a.z;
  m[1] = t * a.x * a.y - s * a.z;
  m[3] = t * a.x * a.y + s * a.z;
  m[2] = t * a.x * a.z + s * a.y;
  m[6] = t * a.x * a.z - s * a.y;
  m[5] = t * a.y * a.z - s * a.x;
  m[7] = t * a.y * a.z + s * a.x;
}

// The stereo vector is the axis times the tangent of half the angle, so k equals 1 + cos(angle).
// Zero gives k = 2 and the identity; (0, 0, 1) gives k = 1 and a quarter turn about z.
void Ort::SetFromStereoVector(DVector const& s) {
  double k = 2.0 / (1.0 + s.Sqr());
  m[0] = k * s.x * s.x + k - 1.0;
  m[4] = k * s.y * s.y + k - 1.0;
  m[8] = k * s.z * s.z + k - 1.0;
  m[1] = k * (s.x * s.y - s.z);
  m[3] = k * (s.x * s.y + s.z);
  m[2] = k * (s.x * s.z + s.y);
  m[6] = k * (s.x * s.z - s.y);
  m[5] = k * (s.y * s.z - s.x);
  m[7] = k * (s.y * s.z + s.x);
}

DVector Ort::ToStereoDVector() const {
  // The bracket is 4w² and each difference below is 4w times a component, so the quotients are
  // x/w, y/w and z/w. At a half turn w is 0 and no finite stereo vector exists.
  double k = 1.0 / (1.0 + m[0] + m[4] + m[8]);
  return DVector((m[7] - m[5]) * k, (m[2] - m[6]) * k, (m[3] - m[1]) * k);
}

CRotation Ort::ToCRotation(bool normalize) const {
  // The trace gives w without a sign, so of the two quaternions q and -q the one with w >= 0 is
  // computed. The clamp keeps rounding from putting a negative number under the root.
  float w = float(std::sqrt(std::fmax(0.0, 1.0 + m[0] + m[4] + m[8])) / 2.0);
  float x, y, z;
  if (w > 1e-6f) {
    double k = 1.0 / (4.0 * double(w));
    x = float((m[7] - m[5]) * k);
    y = float((m[2] - m[6]) * k);
    z = float((m[3] - m[1]) * k);
  } else {
    // About half a turn: the magnitudes come from the diagonal, the signs from the symmetric
    // off-diagonal sums relative to the first clearly non-zero component.
    double w2 = double(w) * w;
    // (m[0] + 1) / 2 is x² + w², so taking off w² leaves x²; y and z follow the same way.
    x = float(std::sqrt(std::fmax(0.0, (m[0] + 1.0) / 2.0 - w2)));
    y = float(std::sqrt(std::fmax(0.0, (m[4] + 1.0) / 2.0 - w2)));
    z = float(std::sqrt(std::fmax(0.0, (m[8] + 1.0) / 2.0 - w2)));
    // m[1] + m[3] is 4xy and m[2] + m[6] is 4xz, so with x kept positive they carry the signs of y
    // and z. A half turn about (1, -1, 0) has m[1] + m[3] = -2, which makes y negative.
    if (x > 1e-6f) {
      if (m[1] + m[3] < 0.0) y = -y;
      if (m[2] + m[6] < 0.0) z = -z;
    } else if (y > 1e-6f) {
      if (m[1] + m[3] < 0.0) x = -x;
      if (m[5] + m[7] < 0.0) z = -z;
    } else if (z > 1e-6f) {
      if (m[2] + m[6] < 0.0) x = -x;
      if (m[5] + m[7] < 0.0) y = -y;
    } else if (LogEnabledQ()) {
      cstring& entry = lock_log();
      entry << "wrong  quaternion!\r\n";
      unlock_log(entry);
    }
  }
  CRotation q;
  if (normalize) {
    double n = std::sqrt(double(x) * x + double(y) * y + double(z) * z + double(w) * w);
    q.SetQuaternion(float(x / n), float(y / n), float(z / n), float(w / n));
  } else {
    q.SetQuaternion(x, y, z, w);
  }
  return q;
}

// Blends the two quaternions linearly and rescales to unit length: t = 0 keeps this rotation and t
// = 1 gives the other. Between the identity and a half turn about z, t = 0.5 gives (0, 0, 0.5,
// 0.5) before scaling, a quarter turn.
void Ort::AddWithWeight(float t, Ort const& other) {
  CRotation a = ToCRotation(true), b = other.ToCRotation(true);
  double tt = t;
  DQuat q = Renormalized(DQuat{a.x + tt * (double(b.x) - a.x), a.y + tt * (double(b.y) - a.y),
                               a.z + tt * (double(b.z) - a.z), a.w + tt * (double(b.w) - a.w)});
  // The blend is a CRotation: rounded to floats before it becomes a matrix.
  SetFromQuaternion(float(q.x), float(q.y), float(q.z), float(q.w));
}

void Ort::PrepareCRotations(TAry<CRotation>& out, aryptr<Ort> in) {
  out.Reserve(in.count);
  for (int i = 0; i < in.count; ++i) out.Add(in.data[i].ToCRotation(true));
}

// The first and last keys lend only their times; their rotations are never used, hence the minimum
// of three keys. times must hold an entry for each rotation.
void Ort::Interpolate(TAry<CRotation> const& rotations, TAry<float> const& times, float t) {
  const int n = rotations.count;
  CRotation const* r = rotations.data;
  float const* tm = times.data;
  if (n < 3 || std::isnan(t)) {
    SetUnit();
    return;
  }
  // An exact hit has to leave here, because the weight below divides by the distance to the key's
  // own time.
  for (int i = 1; i < n - 1; ++i) {
    if (t == tm[i]) {
      SetFromCRotation(r[i]);
      return;
    }
  }
  // Each interior key weighs in only while t lies between its two neighbouring times: beyond
  // them its weight would grow again with the square of the distance, so that far keys would
  // outweigh near ones.
  DQuat q{0.0, 0.0, 0.0, 0.0};
  bool any = false;
  double dt = t;
  for (int i = 1; i < n - 1; ++i) {
    // Taking the smaller and larger neighbour lets the times run in descending order too.
    double lo = std::fmin(tm[i - 1], tm[i + 1]), hi = std::fmax(tm[i - 1], tm[i + 1]);
    if (!(lo < dt && dt < hi)) continue;
    // The weight vanishes at both neighbours and grows without bound towards the key itself. With
    // times 0, 1, 2, 3 and t = 1.5, f is -1.5 for key 1 and 1.5 for key 2, so both weigh 2.25.
    double f = (dt - tm[i - 1]) * (dt - tm[i + 1]) / (dt - tm[i]);
    double w = f * f;
    q.x += w * r[i].x, q.y += w * r[i].y, q.z += w * r[i].z, q.w += w * r[i].w;
    any = true;
  }
  if (!any) {
    // No interval holds t, as when it lies before the first or after the last time: the interior
    // key next to the nearer end is taken alone.
    int k = std::fabs(dt - tm[0]) <= std::fabs(dt - tm[n - 1]) ? 1 : n - 2;
    q = DQuat{r[k].x, r[k].y, r[k].z, r[k].w};
  }
  q = Renormalized(q);
  SetFromQuaternion(float(q.x), float(q.y), float(q.z), float(q.w));
}

// The quaternion product b * a, each stored as x, y, z, w, so b is the left factor. Normalizing
// needs a product of non-zero length.
CRotation Ort::Product(float const* a, float const* b, int normalize) {
  double ax = a[0], ay = a[1], az = a[2], aw = a[3];
  double bx = b[0], by = b[1], bz = b[2], bw = b[3];
  double x = bw * ax + aw * bx + (by * az - bz * ay);
  double y = bw * ay + aw * by + (bz * ax - bx * az);
  double z = bw * az + aw * bz + (bx * ay - by * ax);
  double w = bw * aw - (bx * ax + by * ay + bz * az);
  if (normalize) {
    double len = std::sqrt(x * x + y * y + z * z + w * w);
    x /= len, y /= len, z /= len, w /= len;
  }
  CRotation q;
  q.SetQuaternion(float(x), float(y), float(z), float(w));
  return q;
}

FVector Ort::Product(FVector const& a, FVector const& b) {
  DVector da = ToDVector(a), db = ToDVector(b);
  double k = 1.0 / (1.0 - da.Dot(db));
  return ((da + db + db.Cross(da)) * k).ToFVector();
}

void Ort::ComplexEigenVector(FVector& re, FVector& im) const {
  DVector s = ToDVector(ToStereoDVector().ToFVector());
  double S = s.Sqr();
  // With S the squared tangent of half the angle, k - 1 is the cosine of the full angle and sn its
  // sine.
  double k = 2.0 / (S + 1.0);
  Ort F = RotateTo(DVector(0.0, 0.0, 1.0), s, 1);
  // Each plane vector gets length sqrt(1/2), so the real and imaginary parts together form a
  // complex vector of unit length.
  const double c0 = 1.0 / std::sqrt(2.0);
  double sn = std::sqrt(S) * k;
  FVector v(float((k - 1.0) * c0), float(-sn * c0), 0.0f);
  FVector u(float(sn * c0), float((k - 1.0) * c0), 0.0f);
  // F carries the axis onto z; its transpose carries the plane vectors around z into the
  // plane perpendicular to the axis, for every frame.
  re = F.Tod(v);
  im = F.Tod(u);
}

// Makes the n-th part of the turn between the directions of a and b, whose lengths don't matter.
// The axis is b x a: for a = (1, 0, 0), b = (0, 1, 0) and n = 1 the result has m[1] = 1 and m[3] =
// -1. ComplexEigenVector depends on this sense when it uses the transpose.
Ort RotateTo(DVector const& a, DVector const& b, int n) {
  ORV_ASSERT(n != 0);
  Ort r;
  double la = a.Sqr(), lb = b.Sqr();
  if (la == 0.0 || lb == 0.0) {
    r.SetUnit();  // a zero vector has no direction to turn
    return r;
  }
  DVector c = b.Cross(a);
  double L = c.Length(), d = a.Dot(b);
  // Parallel within rounding, relative to the lengths: an absolute bound would take short
  // vectors at any angle for parallel.
  if (L > DBL_EPSILON * (std::sqrt(la) * std::sqrt(lb))) {
    // L and d both carry the product of the two lengths, which cancels in atan2, so neither vector
    // has to be normalized.
    double theta = std::atan2(L, d) / n;
    r.SetFromAxisAngle(c * (1.0 / L), std::cos(theta), std::sin(theta));
    return r;
  }
  if (d > 0.0) {
    r.SetUnit();
    return r;
  }
  // For opposite vectors any perpendicular axis will do. Dropping the smallest component of a,
  // then swapping the other two with one sign changed, gives a perpendicular that cannot vanish: a
  // = (0, 0, 2) yields p = (-2, 0, 0).
  double ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
  DVector p;
  if (ax < ay) {
    p = az < ax ? DVector(a.y, -a.x, 0.0) : DVector(0.0, a.z, -a.y);
  } else {
    p = az < ay ? DVector(a.y, -a.x, 0.0) : DVector(-a.z, 0.0, a.x);
  }
  DVector u = p * UnitScale(p.Sqr());
  r.SetFromAxisAngle(u, std::cos(kPi / n), std::sin(kPi / n));
  return r;
}

namespace {

// The self tests check the conversions and compositions on random input; their results are
// kept in a sink the optimiser cannot drop, and nothing is reported.
volatile double g_selfTestError = 0.0;

DVector RandomStereo() {
  double x = RandomNumber() - 0.5, y = RandomNumber() - 0.5, z = RandomNumber() - 0.5;
  return DVector(x, y, z) * 4.0;
}

// Comparing matrices rather than quaternions lets q and -q, which are the same rotation, count as
// equal.
double MaxDiff(Tensor const& a, Tensor const& b) {
  double d = 0.0;
  for (int i = 0; i < 9; ++i) d = std::fmax(d, std::fabs(a.m[i] - b.m[i]));
  return d;
}

}  // namespace

void TestOrt() {
  double err = 0.0;
  for (int i = 0; i < 16; ++i) {
    float ax = float(RandomNumber() - 0.5), ay = float(RandomNumber() - 0.5),
          az = float(RandomNumber() - 0.5);
    FVector axis(ax, ay, az);
    float angle = float(2.0 * kPi * RandomNumber());
    CRotation q(axis, angle);
    Ort a(q);
    Ort b;
    DVector u = ToDVector(axis).Normalized();
    b.SetFromAxisAngle(u, std::cos(double(angle)), std::sin(double(angle)));
    err = std::fmax(err, MaxDiff(a, b));
    // Round trips through the quaternion and then the stereo vector should both return the matrix
    // they began with.
    Ort c(a.ToCRotation(true));
    err = std::fmax(err, MaxDiff(a, c));
    Ort d;
    d.SetFromStereoVector(a.ToStereoDVector());
    err = std::fmax(err, MaxDiff(a, d));
  }
  g_selfTestError = err;
}

void TestCRotation() {
  double err = 0.0;
  for (int i = 0; i < 16; ++i) {
    CRotation q, r;
    q.SetFromStereoVector(RandomStereo());
    r.SetFromStereoVector(RandomStereo());
    Ort pq(q.ModelRotated(r)), prod(Ort(q).Dot(Ort(r)));
    err = std::fmax(err, MaxDiff(pq, prod));
    FVector v(1.0f, -2.0f, 0.5f);
    err = std::fmax(err, std::sqrt(q.UnApply(q.Apply(v)).DistSqr(v)));
    // Ort::Product puts its second argument on the left, so its counterpart is r.ModelRotated(q),
    // with the operands swapped.
    FVector s = Ort::Product(q.ToStereoVector(), r.ToStereoVector());
    CRotation viaStereo;
    viaStereo.SetFromStereoVector(ToDVector(s));
    err = std::fmax(err, MaxDiff(Ort(viaStereo), Ort(r.ModelRotated(q))));
  }
  g_selfTestError = err;
}

void TestCTransform() {
  double err = 0.0;
  for (int i = 0; i < 16; ++i) {
    float scale = float(0.5 + 2.0 * RandomNumber());
    CRotation q;
    q.SetFromStereoVector(RandomStereo());
    DVector t = RandomStereo();
    float k = float(RandomNumber() * 10.0);
    CTransform T(scale, q, t.ToFVector());
    FVector p(k, -k, 1.0f);
    err = std::fmax(err, std::sqrt(T.UnApply(T.Apply(p)).DistSqr(p)));
    // Composing a copy of T with T's inverse should leave p where it was, which tests GetInverse
    // and ModelTransform together.
    CTransform both = T;
    both.ModelTransform(T.GetInverse());
    err = std::fmax(err, std::sqrt(both.Apply(p).DistSqr(p)));
  }
  g_selfTestError = err;
}

}  // namespace orv
