// The orbit camera: QCamera frames a target sphere so that it exactly fills a fixed 45-degree
// viewing cone, turns, zooms and pans the view through a model CTransform that the host
// manipulates (rotation, scale = zoom, translation = pan in units of the target radius), takes
// its near and far planes from a second (depth) sphere, and blends the projection from
// orthographic (field of view 0) to perspective (45 degrees and more). It hands out a ProjMat and
// a ViewMat that it caches until told that something changed.
//
//   orv::QCamera cam;                                  // target (0.5, 0.5, 0.5), radius 0.707
//   cam.SetViewportSize(orv::IPoint(640, 480));
//   cam.ownModel.ModelScale(2);                        // zoom in twice
//   cam.valid = 0;                                     // after changing fields or the model
//   orv::ProjMat proj; orv::ViewMat view;
//   cam.GetMatrices(proj, view);                       // recomputed once, then cached
//
// The host changes the public fields (target, radius, normOffset, normScale, the depth sphere,
// zNear, zFar, fixedDepth) and the content of *model directly and then clears `valid`. The
// camera allocates nothing, takes no lock and never throws. The screen projections of a camera
// are in <orv/geometry/screenproj.h>.
#ifndef ORV_GEOMETRY_CAMERA_H
#define ORV_GEOMETRY_CAMERA_H

#include <orv/config.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/vector.h>
#include <orv/geometry/viewmat.h>

#include <cstdint>

namespace orv {

// The camera interface: a viewport and a pair of matrices.
class ORV_API CameraBase {
 public:
  // The viewport in pixels: origin (x, y), size (w, h).
  virtual void GetViewport(int& x, int& y, int& w, int& h) const = 0;
  // The projection and the world-to-view matrix.
  virtual void GetMatrices(ProjMat& proj, ViewMat& view) = 0;

  virtual ~CameraBase();
};

// Orbit camera. Below, S, R and t are the scale, rotation matrix and translation of *model.
class ORV_API QCamera : public CameraBase {
 public:
  FVector target;         // centre of the target sphere; (0.5, 0.5, 0.5)
  float radius;           // its radius; sqrt(2)/2
  FVector normOffset;     // q of the normalisation x -> k x + q of model points; -target/radius
  float normScale;        // k of that normalisation, also the depth unit; 1/radius
  float fov;              // perspective amount in degrees, kept in [0, 180]; 45
  float cotHalfAngle;     // 1/tan(pi/8) = 2.4142134 (pi as the float 3.1415927)
  float tanHalfAngle;     // 1/cotHalfAngle = 0.4142136
  float eyeDistance;      // -1/sin(pi/8) = -2.6131258
  FVector eyeOffset;      // (0, 0, eyeDistance): a unit sphere there touches the 45-degree cone
  FVector depthTarget;    // centre of the sphere that sets the near and far planes; = target
  float depthRadius;      // its radius; = radius
  FVector initialTarget;  // = target; kept for the host, read by no operation here
  CTransform* model;      // the model transform in use; &ownModel by default
  CTransform ownModel;    // the camera's own transform; the unit transform
  float width, height;    // viewport size in pixels; 1, 1
  float halfWidth, halfHeight;  // half the size; 0.5, 0.5
  float halfMax;                // max(width, height) / 2 once a size is set; 1 at construction
  float invHalfMax;             // 1 / halfMax; 1
  float stretchX;               // height / width when width < height, else 1
  float stretchY;               // width / height when width >= height, else 1
  ProjViewMat matrices;         // the cached matrices; identities at first
  float zNear;                  // near plane as a view-space z in depth units, < 0; -0.001
  float zFar;                   // far plane, same units; -1000
  uint8_t valid;                // the matrices are current; 0
  uint8_t fixedDepth;           // when set, zNear and zFar are used as stored; 0

  // The defaults listed above. normOffset and normScale are set so that the screen
  // projections (GetWorldToViewportMat, TransformerProjector) describe the same view as
  // GetMatrices; nothing keeps them so when the host moves the target.
  QCamera();
  // Copies every field; a copy of a camera that uses its own model uses its own ownModel in
  // turn (a borrowed model pointer is copied as it is).
  QCamera(QCamera const& other);
  QCamera& operator=(QCamera const& other);
  ~QCamera() override;

  // x = y = 0; w and h are width and height rounded to the nearest integer.
  void GetViewport(int& x, int& y, int& w, int& h) const override;
  // When valid is 0: sets it and recomputes the matrices. Copies out matrices.proj and
  // matrices.view.
  void GetMatrices(ProjMat& proj, ViewMat& view) override;

  // Sets the viewport to max(size.x, 1) by max(size.y, 1) pixels with its halves, halfMax,
  // invHalfMax and stretch factors, and clears valid; a size equal to the current one changes
  // nothing.
  void SetViewportSize(IPoint size);
  // fov = degrees, clamped to [0, 180] (NaN gives 0); the cone stays 45 degrees. Clears valid.
  void SetFieldOfView(float degrees);
  // model = xf, or &ownModel for null; valid is cleared only when the pointer changes. A
  // borrowed transform must outlive its use by the camera.
  void SetModelXFormPtr(CTransform* xf);

  // The matrix from model points to pixel-scaled view space: it maps x to
  // (normScale x + normOffset) transformed by the model (scale normScale S, rotation R,
  // translation model->Apply(normOffset) + eyeOffset), with x and y then scaled by
  // halfMax cotHalfAngle: pixels before the perspective divide and before the viewport centre
  // is added.
  ViewMat GetWorldToViewportMat() const;

  // (p.x halfMax + halfWidth, p.y halfMax + halfHeight): a projected point in pixels.
  FPoint ToViewport(FPoint p) const;
  // cotHalfAngle / (a z + b) with the camera's blend pair (a, b): the pixel scale per
  // projected unit at the view depth z (divide by halfMax for projected units). Perspective
  // (fov >= 45): -cotHalfAngle / z.
  float DepthScale(float z) const;

 private:
  // cotHalfAngle, tanHalfAngle, eyeDistance and eyeOffset of the fixed 45-degree cone.
  void SetCone();
  void ComputeMatrices();
};

}  // namespace orv

#endif  // ORV_GEOMETRY_CAMERA_H
