// Face-normal correction by a preconditioned conjugate-gradient solve (Jacobi preconditioner on
// the row sums), with the iterates kept in the tangent planes of the shared normals.
#include <orv/meshproc/normalfix.h>

#include <orv/mesh/dutrans.h>
#include <orv/mesh/normals.h>

#include <algorithm>

namespace orv {

namespace {

// Adjusts a mesh's stored face normals with one correction vector per shared normal, each
// perpendicular to that normal. Correct runs the whole job: Init builds a sparse row per normal
// from corner angles and face normals, a gradient loop solves for m_x through Multiply and
// Precondition, and CorrectFnorms adds the corrections to the faces. The mesh pointer is kept and
// read throughout, so the mesh must stay alive and its normals unchanged during the solve.
double Dot(aryptr<DVector> a, aryptr<DVector> b) {
  double s = 0;
  for (int i = 0; i < a.count; ++i) s += a.data[i].Dot(b.data[i]);
  return s;
}

// Removes the part of v along n, which holds only for n of unit length: v = (1, 2, 3) with n = (0,
// 0, 1) gives (1, 2, 0).
DVector Tangential(DVector v, FVector const& n) {
  DVector const nd = ToDVector(n);
  return v - nd * v.Dot(nd);
}

// The corners of the listed faces grouped by normal index: the corners of index w are
// corners[first[w] .. first[w + 1]), in face-list order.
struct CornerGroups {
  TAry<DuEFace> corners;
  TAry<int> first;
};

bool HasRow(DuFace const* f, int span) { return f->index >= 0 && f->index < span; }

// A counting sort whose two passes must skip the same corners, or the slots would not match the
// counts. For n = 3 and corners with normals 0, 2, 2, first is 0, 1, 0, 2 after counting and 0, 1,
// 1, 3 after summing, so normal 1 has an empty range.
void GroupCorners(DuTrans const* mesh, int n, CornerGroups& g) {
  int const span = mesh->normIdx.count;
  g.first.SetSize(n + 1);
  g.first.Fill(0);
  for (DuFace* f = mesh->faceList; f; f = f->next) {
    if (!HasRow(f, span)) continue;
    IVector const t = mesh->normIdx.data[f->index];
    for (int k = 0; k < 3; ++k)
      if (t[k] >= 0 && t[k] < n) ++g.first.data[t[k] + 1];
  }
  for (int w = 0; w < n; ++w) g.first.data[w + 1] += g.first.data[w];
  g.corners.SetSize(g.first.data[n]);
  TAry<int> fill(g.first.data, n, true);
  for (DuFace* f = mesh->faceList; f; f = f->next) {
    if (!HasRow(f, span)) continue;
    IVector const t = mesh->normIdx.data[f->index];
    for (int k = 0; k < 3; ++k)
      if (t[k] >= 0 && t[k] < n) g.corners.data[fill.data[t[k]]++] = DuEFace(f, k);
  }
}

}  // namespace

void FaceNormalCorrector::Init(DuTrans* mesh, double lambda) {
  m_mesh = mesh;
  m_lambda = lambda;
  mesh->ComputeFaceNorms(false);
  mesh->ComputeNorms(false);
  // Rows only for per-corner shading; keyed by shared normal, so that row w is normal w even
  // where a normal has no corner.
  int const n = mesh->normIdx.count != 0 ? mesh->normals.count : 0;
  int const span = std::min(mesh->normIdx.count, mesh->faceNorms.count);
  m_cornerAngles.SetSize(mesh->GetFIndSpan());
  m_cornerAngles.Fill(FVector(0, 0, 0));
  ComputeFWeights(mesh, mesh->coords, m_cornerAngles);

  m_x.SetSize(n);
  m_x.Fill(DVector(0, 0, 0));
  m_b.SetSize(n);
  m_b.Fill(DVector(0, 0, 0));
  m_rows.SetSize(n);
  m_columns.Flush();
  m_coefficients.Flush();
  m_columns.AbsReserve(6 * n);
  m_coefficients.AbsReserve(6 * n);

  CornerGroups groups;
  GroupCorners(mesh, n, groups);
  TAry<int> cols;
  TAry<double> coefs;
  auto column = [&cols, &coefs](int c) {
    int at = cols.Find(c);
    if (at < 0) {
      at = cols.count;
      cols.Add(c);
      coefs.Add(0.0);
    }
    return at;
  };
  for (int w = 0; w < n; ++w) {
    // lambda keeps the diagonal above zero: a normal with no corner gets b = 0 and diagonal
    // lambda, and its correction stays zero.
    double d = lambda, s = 0;
    DVector b(0, 0, 0);
    cols.Flush();
    coefs.Flush();
    for (int i = groups.first.data[w]; i < groups.first.data[w + 1]; ++i) {
      DuFace const* const F = groups.corners.data[i].Face();
      int const k = groups.corners.data[i].Tag();
      if (F->index >= span || F->index >= m_cornerAngles.count) continue;
      FVector const& angles = m_cornerAngles.data[F->index];
      IVector const t = mesh->normIdx.data[F->index];
      double const ak = angles[k], an = angles[next3(k)], ap = angles[prev3(k)];
      int const cn = t[next3(k)], cp = t[prev3(k)];
      // The solve makes each face normal plus its angle-weighted corrections small in the
      // least-squares sense. Differentiating the squared length gives ak * ak on the diagonal, an
      // * ak and ap * ak beside it, and minus the normal times ak on the right.
      d += ak * ak;
      b -= ToDVector(mesh->faceNorms.data[F->index]) * ak;
      // The column is found (or appended) before its coefficient is addressed.
      if (cn >= 0 && cn < n) {
        int const at = column(cn);
        coefs.data[at] += an * ak;
      }
      if (cp >= 0 && cp < n) {
        int const at = column(cp);
        coefs.data[at] += ap * ak;
      }
      s += ap * ak + an * ak;
    }
    m_b.data[w] = Tangential(b, mesh->normals.data[w]);
    Row& row = m_rows.data[w];
    row.numColumns = row.numCoefficients = cols.count;
    row.diagonal = d;
    // One over the row sum: a single face with all angles 1 and three distinct normals gives s =
    // 2, d = 1 + lambda and a factor of 1 / (3 + lambda).
    row.preconditioner = 1.0 / (s + d);
    for (int c : cols) m_columns.Add(c);
    for (double c : coefs) m_coefficients.Add(c);
  }
  // The views into the shared arrays, now that they no longer move.
  int at = 0;
  for (Row& row : m_rows) {
    row.columns = m_columns.data + at;
    row.coefficients = m_coefficients.data + at;
    at += row.numColumns;
  }
}

// y must not share storage with x, because later rows still read x. Projecting each product keeps
// the iterates tangential, and on tangential vectors the operator is symmetric, as conjugate
// gradients need.
void FaceNormalCorrector::Multiply(aryptr<DVector> x, TAry<DVector>& y) const {
  y.SetSize(m_rows.count);
  FVector const* const normals = m_mesh->normals.data;
  for (int w = 0; w < m_rows.count; ++w) {
    Row const& row = m_rows.data[w];
    DVector v = x.data[w] * row.diagonal;
    for (int j = 0; j < row.numColumns; ++j) v += x.data[row.columns[j]] * row.coefficients[j];
    y.data[w] = Tangential(v, normals[w]);
  }
}

void FaceNormalCorrector::Precondition(aryptr<DVector> x, TAry<DVector>& y) const {
  y.SetSize(m_rows.count);
  for (int w = 0; w < m_rows.count; ++w) y.data[w] = x.data[w] * m_rows.data[w].preconditioner;
}

void FaceNormalCorrector::Correct(DuTrans* mesh) {
  Init(mesh, 1e-4);
  int const n = m_rows.count;
  TAry<DVector> r(m_b), z, p, q;
  // Squared lengths are compared, so the residual must shrink to 1e-4 of the length of b. A zero b
  // gives zero on both sides and the loop is not entered.
  double const threshold = Dot(m_b, m_b) * (1e-4 * 1e-4);
  Multiply(m_x, q);
  for (int i = 0; i < n; ++i) r.data[i] -= q.data[i];
  double rr = Dot(r, r);
  Precondition(r, z);
  double rho = Dot(r, z);
  p = z;
  // A correction has three components, so 3 * n counts the unknowns: 4 normals allow 12 steps, and
  // from 334 normals on the cap of 1000 applies.
  int const limit = std::min(3 * n, 1000);
  m_iterations = 0;
  while (m_iterations < limit && rr > threshold) {
    ++m_iterations;
    Multiply(p, q);
    double const pq = Dot(p, q);
    if (!(pq > 0)) break;  // no descent left (the operator is positive definite otherwise)
    double const alpha = rho / pq;
    for (int i = 0; i < n; ++i) {
      m_x.data[i] += p.data[i] * alpha;
      r.data[i] -= q.data[i] * alpha;
    }
    rr = Dot(r, r);
    if (rr <= threshold) break;
    Precondition(r, z);
    double const rhoNew = Dot(r, z);
    double const beta = rhoNew / rho;
    rho = rhoNew;
    for (int i = 0; i < n; ++i) p.data[i] = z.data[i] + p.data[i] * beta;
  }
  CorrectFnorms();
}

void FaceNormalCorrector::CorrectFnorms() {
  DuTrans* const mesh = m_mesh;
  int const n = m_x.count;
  if (n == 0) return;
  int const span =
      std::min(std::min(mesh->normIdx.count, mesh->faceNorms.count), m_cornerAngles.count);
  for (DuFace* f = mesh->faceList; f; f = f->next) {
    if ((f->flags & kDuRemoved) || f->index < 0 || f->index >= span) continue;
    FVector& fn = mesh->faceNorms.data[f->index];
    FVector const& angles = m_cornerAngles.data[f->index];
    IVector const t = mesh->normIdx.data[f->index];
    for (int k = 0; k < 3; ++k) {
      if (t[k] < 0 || t[k] >= n) continue;
      // The angles that weighted the equations scale the corrections too; the sum is not
      // normalised here.
      fn += m_x.data[t[k]].ToFVector() * angles[k];
    }
  }
}

}  // namespace orv
