// Picking: finding the mesh face under a screen position, with the hit point, its barycentric
// weights, and the texture coordinate and normal interpolated there. A picker implements the
// reference-counted interface VirtPicker.
//
// The camera picker projects a mesh's vertices through a QCamera into a ProjCache and takes the
// nearest projected triangle under the pick position, over as many meshes as the host offers:
//
//   orv::refptr<orv::VirtPicker> picker = orv::CreateCameraPicker(&camera);
//   picker->BeginPick(mouseX, mouseY);            // pixels, y down from the top
//   for (orv::DuTrans* m : meshes) picker->Pick(m);
//   if (orv::DuFace* f = picker->GetFace()) {
//     orv::FVector p = picker->GetPoint();        // in the coordinates of GetTrans()
//     orv::FPoint uv;
//     if (picker->GetTxtCoord(uv)) ...
//   }
//
// The simple picker projects nothing: the host's own hit test offers faces with their weights
// through TestFace, and the last accepted face wins.
//
// Weights and winding: a face offered with weights (w0, w1, w2) for its corners is a front hit
// when none is negative and not all are 0 (a point on an edge or at a corner belongs to every
// face there), an opposite-winding (back) hit when none is positive. A back hit is rejected by
// default (culling); with SetCollectBackHits(true) it goes to a separate back record, and with
// SetCullBackHits(false) it counts as a front hit. The camera picker classifies by the signed
// areas of the pick position against the projected triangle, so faces seen from behind are
// back hits.
//
// Pickers, their caches and the cameras take no lock; a picker belongs to one thread. The
// camera picker keeps a plain pointer to its camera: the camera must outlive its use.
#ifndef ORV_MESHPROC_PICKER_H
#define ORV_MESHPROC_PICKER_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/camera.h>
#include <orv/geometry/screenproj.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/records.h>

#include <cfloat>
#include <cstdint>

namespace orv {

class DuTrans;

// One candidate hit: the point, its mesh and face, and its depth (FLT_MAX when empty).
struct PickHit {
  FVector point{0, 0, 0};
  DuTrans* mesh = nullptr;
  DuFace* face = nullptr;
  float depth = FLT_MAX;
  bool mapped = false;  // the camera picker has mapped point back to mesh coordinates

  void Clear() { *this = PickHit(); }
};

// The projected vertices of one mesh for one camera.
class ORV_API ProjCache {
 public:
  TransformerProjector projector;  // model to scaled view space, its inverse and divisor
  TAry<FVector> positions;         // per coordinate: projected x', y' and depth z'
  bool valid = false;              // positions match mesh and camera below
  DuTrans const* mesh = nullptr;   // what positions were computed for
  QCamera const* camera = nullptr;

  ProjCache() = default;
  ProjCache(ProjCache const&) = delete;
  ProjCache& operator=(ProjCache const&) = delete;
  ~ProjCache() = default;

  // Nothing when the cache is valid for this camera and mesh, or when either is null. Otherwise
  // the projector is set from the camera and the mesh's transform (TransformerProjector::Init),
  // and every entry of the mesh's coordinate array is mapped into view space and projected in
  // place: a point in front of the near plane (view z < -0.001) gets z' = 1/z (negative, smaller
  // when nearer) and x', y' divided by the camera's divisor; any other point keeps x, y and gets
  // z + 0.001. The host clears valid when the camera or the mesh changed since.
  void Validate(QCamera const* camera, DuTrans* mesh);
};

// The reference-counted object that a GenCamera hands out for a mesh.
class ORV_API GenCameraObject {
 public:
  virtual int AddRef() = 0;
  virtual int Release() = 0;

 protected:
  virtual ~GenCameraObject();
};

// The host's own camera, which fills a GenProjCache for a mesh. The two arrays hold elements of
// the camera's own type, as raw bytes; the library neither reads nor sizes them.
class ORV_API GenCamera {
 public:
  // The object of the mesh (not a new reference: the cache takes its own), or null.
  virtual GenCameraObject* GetMeshObject(DuTrans* mesh) = 0;
  // Fills the arrays for the mesh and returns the camera's byte.
  virtual uint8_t FillProjection(DuTrans* mesh, TAry<uint8_t>& second, TAry<uint8_t>& first) = 0;

 protected:
  virtual ~GenCamera();
};

// A per-mesh cache that a GenCamera fills.
class ORV_API GenProjCache {
 public:
  DuTrans* mesh = nullptr;            // the mesh it was filled for
  GenCameraObject* object = nullptr;  // one reference held
  bool valid = false;
  uint8_t fillResult = 0;  // the byte the camera's fill returned
  TAry<uint8_t> first, second;

  GenProjCache() = default;
  GenProjCache(GenProjCache const&) = delete;
  GenProjCache& operator=(GenProjCache const&) = delete;
  // Frees both arrays and releases the object.
  ~GenProjCache();

  // Nothing when valid and filled for this mesh. Otherwise fillResult = the camera's
  // FillProjection(mesh, second, first), then its GetMeshObject(mesh): a different object than
  // the one held gets a reference and the old one is released; then mesh is stored and the
  // cache is valid. When the camera throws, the cache stays invalid.
  void Validate(GenCamera* camera, DuTrans* mesh);
};

// The picking interface, reference counted: AddRef and Release return the new count, and the
// Release that brings it from 1 to 0 destroys the picker.
class ORV_API VirtPicker {
 public:
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  // Face and mesh of the hit; null without one.
  virtual DuFace* GetFace() = 0;
  virtual DuTrans* GetTrans() = 0;
  // The texture coordinate at the hit: w0 t0 + w1 t1 + w2 t2 over the face's texture-coordinate
  // triple (or its vertex indices without triples), when the face's part has a texture; false
  // with (0, 0) otherwise (no hit, no texture, a coordinate that does not exist).
  virtual bool GetTxtCoord(FPoint& out) = 0;
  // The shading normal at the hit: the weighted sum of the face's corner normals (the normals
  // are brought up to date first, ObjNorms::ComputeNorms without forcing), scaled by
  // 1 / sqrt(|N|^2 + DBL_MIN); false with (1, 0, 0) without a hit or without valid normals.
  virtual bool GetNormal(FVector& out) = 0;
  // The weights of the hit; (1/3, 1/3, 1/3) without one.
  virtual FVector GetWeights() = 0;
  // The hit point in the coordinates of its mesh; (0, 0, 0) without a hit.
  virtual FVector GetPoint() = 0;
  // With back hits collected: the midpoint of the back and front points when there are both,
  // the back point when there is only a back hit; else GetPoint.
  virtual FVector GetCenter() = 0;
  virtual void SetCollectBackHits(bool collect) = 0;
  // Culling on (the default) rejects back hits unless they are collected.
  virtual void SetCullBackHits(bool cull) = 0;
  // Camera picker: starts a pick at the pixel (x, y), y counted down from the top of the
  // viewport; the records are cleared. Simple picker: only clears.
  virtual void BeginPick(int x, int y) = 0;
  // Camera picker: picks the mesh's faces from a cache the host has validated (see Pick).
  virtual void PickProjected(DuTrans* mesh, ProjCache* cache) = 0;
  // Camera picker, after BeginPick: projects the mesh (a fresh cache) and keeps the nearest hit
  // among its visible faces (flag bits 0, 1 and 4 clear) whose three vertices lie in front of
  // the near plane; ties keep the earlier face. Faces with a vertex outside the coordinates are
  // skipped. Hits of several meshes picked after one BeginPick compete by projected depth.
  virtual void Pick(DuTrans* mesh) = 0;
  // Camera picker: the camera to project through (null: Pick does nothing).
  virtual void SetCamera(QCamera* camera) = 0;
  // Offers a face with its weights (both pickers). An accepted hit puts the mesh, the face and
  // the point w0 p0 + w1 p1 + w2 p2 (its vertices' coordinates) into the front or back record
  // and the weights into the picker; no depth is compared, the last accepted face wins. Returns
  // whether it was accepted. Throws ErrorX "TestFace: vertex index outside the coordinates"
  // (nothing changed) for a face whose vertices have no coordinates.
  virtual bool TestFace(DuTrans* mesh, DuFace* face, FVector const& weights) = 0;

 protected:
  virtual ~VirtPicker();
};

// A picker fed by the host's own hit test (TestFace); reference count 0 (the caller's AddRef
// makes it 1).
ORV_API VirtPicker* CreateSimplePicker();
// A camera picker for the camera (which may be null until SetCamera); reference count 0.
ORV_API VirtPicker* CreateCameraPicker(QCamera* camera);

}  // namespace orv

#endif  // ORV_MESHPROC_PICKER_H
