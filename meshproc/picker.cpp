// Projection caches, the host-camera cache, and the simple and camera pickers.
#include <orv/meshproc/picker.h>

#include <orv/core/errorx.h>
#include <orv/geometry/triangle.h>
#include <orv/mesh/dutrans.h>

namespace orv {

// Finds the mesh face under a pixel by comparing the pixel with the mesh's projected triangles,
// and keeps the hit for queries about its point, weights, normal and texture coordinates. On the
// camera picker BeginPick sets the pixel and clears old hits; Pick or PickProjected may then run
// for several meshes, using vertices projected by a ProjCache. The simple picker has no camera and
// records only what TestFace is given. GenProjCache stands apart: it stores a projection filled by
// a host camera, with a counted reference to that camera's mesh object.
GenCameraObject::~GenCameraObject() = default;
GenCamera::~GenCamera() = default;
VirtPicker::~VirtPicker() = default;

// ---- ProjCache.

void ProjCache::Validate(QCamera const* cam, DuTrans* m) {
  // Only the pointers are compared, so a moved camera or changed coordinates go unnoticed until
  // the owner clears valid, as CameraPicker::Pick does.
  if (valid && mesh == m && camera == cam) return;
  if (!cam || !m) return;
  projector.Init(cam, m->xform);
  int const n = m->coords.count;
  positions.SetSize(n);  // capacity exactly n when it grows
  for (int i = 0; i < n; ++i) positions.data[i] = projector.view * m->coords.data[i];
  projector.projector.ProjectArray(positions.data, n);
  mesh = m;
  camera = cam;
  valid = true;
}

// ---- GenProjCache.

GenProjCache::~GenProjCache() {
  if (object) object->Release();
}

void GenProjCache::Validate(GenCamera* camera, DuTrans* m) {
  // The camera is not part of this test: a caller that switches cameras must clear valid first.
  if (valid && mesh == m) return;
  valid = false;
  fillResult = camera->FillProjection(m, second, first);
  GenCameraObject* const o = camera->GetMeshObject(m);
  if (o != object) {
    if (o) o->AddRef();
    if (object) object->Release();
    object = o;
  }
  mesh = m;
  valid = true;
}

namespace {

enum class Side { kNone, kFront, kBack };

// Front: no weight negative and not all zero (an edge or a corner belongs to every face there).
// Back: no weight positive.
Side Classify(double w0, double w1, double w2) {
  // Zeros count as inside: (0.4, 0.6, 0) is front and (-1, 0, -2) is back. Three zeros go to back,
  // mixed signs or NaN to none.
  if (w0 >= 0 && w1 >= 0 && w2 >= 0 && (w0 > 0 || w1 > 0 || w2 > 0)) return Side::kFront;
  if (w0 <= 0 && w1 <= 0 && w2 <= 0) return Side::kBack;
  return Side::kNone;
}

// The coordinates of the face's three vertices, when it has them all.
bool Corners(DuTrans const* mesh, DuFace const* f, FVector p[3]) {
  for (int k = 0; k < 3; ++k) {
    int const i = f->vert[k]->index;
    if (i < 0 || i >= mesh->coords.count) return false;
    p[k] = mesh->coords.data[i];
  }
  return true;
}

FVector Blend(FVector const p[3], FVector const& w) { return p[0] * w.x + p[1] * w.y + p[2] * w.z; }

class SimplePicker : public VirtPicker {
 public:
  int AddRef() override { return ++m_refs; }
  int Release() override {
    int const n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  DuFace* GetFace() override { return m_main.face; }
  DuTrans* GetTrans() override { return m_main.mesh; }
  bool GetTxtCoord(FPoint& out) override;
  bool GetNormal(FVector& out) override;
  FVector GetWeights() override {
    float const third = 1.0f / 3.0f;
    return m_main.face ? m_weights : FVector(third, third, third);
  }
  FVector GetPoint() override { return m_main.face ? m_main.point : FVector(0, 0, 0); }
  // With both a collected back hit and a main hit this is their midpoint: z of -2 and -6 give -4.
  FVector GetCenter() override {
    if (m_collectBack && m_back.face)
      return m_main.face ? (m_back.point + m_main.point) * 0.5f : m_back.point;
    return GetPoint();
  }
  void SetCollectBackHits(bool collect) override { m_collectBack = collect; }
  void SetCullBackHits(bool cull) override { m_acceptBack = !cull; }
  void BeginPick(int, int) override { ClearAll(); }
  void PickProjected(DuTrans*, ProjCache*) override { ClearAll(); }
  void Pick(DuTrans*) override { ClearAll(); }
  void SetCamera(QCamera*) override { ClearAll(); }
  bool TestFace(DuTrans* mesh, DuFace* face, FVector const& weights) override;

 protected:
  void ClearAll() {
    m_back.Clear();
    m_main.Clear();
    m_weights = FVector(0, 0, 0);
  }
  // The record a hit of that side goes to; null when it is rejected.
  PickHit* RecordFor(Side side) {
    if (side == Side::kFront) return &m_main;
    if (side == Side::kBack) {
      // Accepting wins over collecting: with both on, back hits compete with front ones for m_main
      // and m_back receives none.
      if (m_acceptBack) return &m_main;
      if (m_collectBack) return &m_back;
    }
    return nullptr;
  }

  PickHit m_back;
  PickHit m_main;
  bool m_collectBack = false;
  bool m_acceptBack = false;
  FVector m_weights{0, 0, 0};
  int m_refs = 0;
};

bool SimplePicker::TestFace(DuTrans* mesh, DuFace* face, FVector const& w) {
  FVector p[3];
  if (!Corners(mesh, face, p)) throw ErrorX("TestFace: vertex index outside the coordinates");
  PickHit* const rec = RecordFor(Classify(w.x, w.y, w.z));
  if (!rec) return false;
  // No depth is compared here, so a later accepted face replaces the earlier one.
  rec->mesh = mesh;
  rec->face = face;
  rec->point = Blend(p, w);
  m_weights = w;
  return true;
}

bool SimplePicker::GetTxtCoord(FPoint& out) {
  out = FPoint(0, 0);
  DuFace const* const f = m_main.face;
  DuTrans const* const mesh = m_main.mesh;
  if (!f) return false;
  int const part = mesh->GetFacePart(f);
  if (part < 0 || part >= mesh->parts.count || !mesh->parts.data[part].texture) return false;
  int idx[3];
  if (mesh->tcIdx.count != 0) {
    if (f->index < 0 || f->index >= mesh->tcIdx.count) return false;
    IVector const t = mesh->tcIdx.data[f->index];
    idx[0] = t.a, idx[1] = t.b, idx[2] = t.c;
  } else {
    for (int k = 0; k < 3; ++k) idx[k] = f->vert[k]->index;
  }
  for (int k = 0; k < 3; ++k)
    if (idx[k] < 0 || idx[k] >= mesh->tcs.count) return false;
  FPoint const* const t = mesh->tcs.data;
  out = t[idx[0]] * m_weights.x + t[idx[1]] * m_weights.y + t[idx[2]] * m_weights.z;
  return true;
}

bool SimplePicker::GetNormal(FVector& out) {
  out = FVector(1, 0, 0);
  if (!m_main.face) return false;
  DuTrans* const mesh = m_main.mesh;
  mesh->ComputeNorms(false);
  if (!mesh->normsValid) return false;
  FVector n[3];
  mesh->GetNormals(m_main.face, n[0], n[1], n[2]);
  // Blending shortens unit normals: half of (1, 0, 0) plus half of (0, 1, 0) has length 0.707,
  // hence the normalisation.
  out = Blend(n, m_weights).Normalized();
  return true;
}

class CameraPicker : public SimplePicker {
 public:
  explicit CameraPicker(QCamera* camera) : m_camera(camera) {}

  void BeginPick(int x, int y) override {
    m_x = x;
    m_y = y;
    ClearAll();
    m_pending = true;
  }
  void PickProjected(DuTrans* mesh, ProjCache* cache) override;
  void Pick(DuTrans* mesh) override {
    if (!m_pending || !m_camera || !mesh) return;
    m_cache.valid = false;
    m_cache.Validate(m_camera, mesh);
    PickProjected(mesh, &m_cache);
  }
  void SetCamera(QCamera* camera) override {
    if (camera == m_camera) return;
    m_camera = camera;
    m_cache.valid = false;
  }

 private:
  // Takes the hit point of rec from projected units back to mesh coordinates.
  static void MapBack(ProjCache const& cache, PickHit& rec) {
    // Relies on the projection step being its own inverse; it must be undone before the view
    // transform is.
    cache.projector.projector.ProjectInPlace(rec.point);
    rec.point = cache.projector.viewInverse * rec.point;
    rec.mapped = true;
  }

  bool m_pending = false;
  QCamera* m_camera;
  ProjCache m_cache;
  int m_x = 0, m_y = 0;
};

void CameraPicker::PickProjected(DuTrans* mesh, ProjCache* cache) {
  if (!m_pending || !m_camera || !mesh || !cache) return;
  // With halfWidth 400 and invHalfMax 0.0025, x = 600 gives 0.5. Both axes share one scale, and y
  // changes sign because pixel rows count downwards.
  float const qx = static_cast<float>((double(m_x) - m_camera->halfWidth) * m_camera->invHalfMax);
  float const qy = static_cast<float>(-(double(m_y) - m_camera->halfHeight) * m_camera->invHalfMax);
  FVector const* const pos = cache->positions.data;
  int const n = cache->positions.count;
  for (DuFace* f = mesh->faceList; f; f = f->next) {
    if (f->flags & 0x13u) continue;
    int const i0 = f->vert[0]->index, i1 = f->vert[1]->index, i2 = f->vert[2]->index;
    if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= n || i1 >= n || i2 >= n) continue;
    FVector const P[3] = {pos[i0], pos[i1], pos[i2]};
    // A face with any vertex at a projected z of zero or more is dropped whole, not clipped; the
    // negated test also drops NaN.
    if (!(P[0].z < 0 && P[1].z < 0 && P[2].z < 0)) continue;
    // Signed areas of the pick position against each edge: all positive inside a triangle
    // that the camera sees from its front, all negative inside one seen from behind.
    FPoint const q(qx, qy);
    FPoint const a(P[0].x, P[0].y), b(P[1].x, P[1].y), c(P[2].x, P[2].y);
    // Each weight belongs to the vertex opposite its edge. For a = (0, 0), b = (1, 0), c = (0, 1)
    // and q = (0.25, 0.25) they are 0.5, 0.25 and 0.25, and their sum is twice the signed area.
    double const w0 = (b - q).Cross(c - q), w1 = (c - q).Cross(a - q), w2 = (a - q).Cross(b - q);
    PickHit* const rec = RecordFor(Classify(w0, w1, w2));
    if (!rec) continue;
    double const sum = w0 + w1 + w2;
    // Dividing by a negative sum turns back-face weights positive. Classify has let no mixed signs
    // through, so a zero sum comes from three zero weights.
    FVector const w = sum != 0 ? FVector(float(w0 / sum), float(w1 / sum), float(w2 / sum))
                               : FVector(1.0f / 3, 1.0f / 3, 1.0f / 3);
    FVector const hit = Blend(P, w);
    // The smaller projected z wins and a tie keeps the earlier hit, including one from another
    // mesh picked since BeginPick.
    if (!(hit.z < rec->depth)) continue;
    rec->point = hit;
    rec->mesh = mesh;
    rec->face = f;
    rec->depth = hit.z;
    rec->mapped = false;
  }
  // Mapping waits until the loop ends because depths are compared in projected units. The mesh and
  // mapped tests keep this cache from being applied to another mesh's hit, or twice to the same
  // one.
  if (m_collectBack && m_back.mesh == mesh && !m_back.mapped) MapBack(*cache, m_back);
  if (m_main.mesh == mesh && !m_main.mapped) {
    MapBack(*cache, m_main);
    FVector p[3];
    // Under perspective the projected weights differ from those on the mesh: halfway on screen
    // along an edge with end depths 1 and 3 lies at weights 0.75 and 0.25, so they are taken anew
    // from the mapped point.
    m_weights = Corners(mesh, m_main.face, p) ? orv::GetWeights(p[0], p[1], p[2], m_main.point)
                                              : FVector(1.0f / 3, 1.0f / 3, 1.0f / 3);
  }
}

}  // namespace

// The object starts with a reference count of zero: its holder calls AddRef, and the Release that
// brings the count back to zero deletes it.
VirtPicker* CreateSimplePicker() { return new SimplePicker(); }

VirtPicker* CreateCameraPicker(QCamera* camera) {
  CameraPicker* const p = new CameraPicker(nullptr);
  p->SetCamera(camera);
  return p;
}

}  // namespace orv
