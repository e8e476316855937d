// Face-normal correction: FaceNormalCorrector adjusts the face normals of a mesh against its
// shared per-corner normals. A preconditioned conjugate-gradient solve finds one tangential
// correction per shared normal such that, for every face, the face normal plus the
// corner-angle-weighted sum of its corners' corrections is as small as possible in the
// least-squares sense (with a small Tikhonov term); those weighted corrections are then added to
// the face normals.
//
//   mesh.creaseAngle = 60;                   // per-corner normals
//   orv::FaceNormalCorrector fix;
//   fix.Correct(&mesh);                      // only mesh.faceNorms change
//
// The corrected face normals are in general no longer of unit length. The shared normals, the
// normal index triples and the validity flags of the normal layer are not changed.
#ifndef ORV_MESHPROC_NORMALFIX_H
#define ORV_MESHPROC_NORMALFIX_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>

namespace orv {

class DuTrans;

class ORV_API FaceNormalCorrector {
 public:
  FaceNormalCorrector() = default;
  FaceNormalCorrector(FaceNormalCorrector const&) = delete;
  FaceNormalCorrector& operator=(FaceNormalCorrector const&) = delete;
  ~FaceNormalCorrector() = default;

  // Brings the mesh's face normals and normals up to date (ComputeFaceNorms, ComputeNorms
  // without forcing), builds the system afresh with the regularisation 1e-4, solves it (at
  // most min(3 n, 1000) steps for n shared normals, ending when |r|^2 <= 1e-8 |b|^2) and adds
  // the corrections to the face normals of the faces without the removed flag. A mesh whose
  // normals are not per corner (no normal index triples: flat or per-vertex shading) is left
  // unchanged, and so is a mesh without shared normals. MemErrorX when out of memory.
  void Correct(DuTrans* mesh);

  // The number of solver steps the last Correct took.
  int LastIterations() const { return m_iterations; }

 private:
  // One row per shared normal: its columns and coefficients (views into the shared arrays), the
  // diagonal, and the preconditioner 1 / (diagonal + sum of the coefficients).
  struct Row {
    int const* columns;
    int numColumns;
    double const* coefficients;
    int numCoefficients;
    double diagonal;
    double preconditioner;
  };

  void Init(DuTrans* mesh, double lambda);
  void CorrectFnorms();
  // y = A x, projected onto the tangent planes of the shared normals.
  void Multiply(aryptr<DVector> x, TAry<DVector>& y) const;
  // y = the preconditioner applied to x, row by row.
  void Precondition(aryptr<DVector> x, TAry<DVector>& y) const;

  TAry<Row> m_rows;
  TAry<int> m_columns;
  TAry<double> m_coefficients;
  TAry<FVector> m_cornerAngles;  // by face index
  TAry<DVector> m_x;             // the corrections
  TAry<DVector> m_b;             // the right-hand side
  DuTrans* m_mesh = nullptr;
  double m_lambda = 0;
  int m_iterations = 0;
};

}  // namespace orv

#endif  // ORV_MESHPROC_NORMALFIX_H
