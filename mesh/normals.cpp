/*
 * Computes and stores the normals of a triangle mesh: one per face, and from these one per vertex
 * or one per group of corners between hard edges. ComputeNorms brings the face normals up to date,
 * then picks the layout from the smoothing ids and the crease angle; GetNormals recognizes that
 * layout by which arrays are empty. For the corner layout CornerNormals marks hard edges, then
 * walks the faces around each vertex, sums weighted face normals and hands each sum to
 * NormalHasher, which may answer with the index of a close normal stored earlier. Two valid flags
 * tell which results are current.
 */
#include <orv/mesh/normals.h>

#include <orv/core/bitset.h>
#include <orv/geometry/triangle.h>
#include <orv/geometry/viewmat.h>
#include <orv/mesh/history.h>
#include <orv/mesh/navigation.h>
#include <orv/mesh/propspan.h>

#include <climits>
#include <cmath>
#include <cstdint>

namespace orv {

namespace {

// The single-precision factors of degrees to radians.
constexpr float kPi = 3.1415927f;
constexpr float kOneBy180 = 0.0055555557f;

// The cast turns a negative i into a huge value, so one comparison rejects both ends: -1 becomes
// 4294967295. n must not be negative.
bool InRange(int i, int n) { return static_cast<unsigned>(i) < static_cast<unsigned>(n); }

// The three vertex indices of f when all lie inside [0, n).
bool VertIndices(DuFace const* f, int n, int& a, int& b, int& c) {
  a = f->vert[0]->index;
  b = f->vert[1]->index;
  c = f->vert[2]->index;
  return InRange(a, n) && InRange(b, n) && InRange(c, n);
}

// Exact copy with capacity = count, exchanged in (the assignment rule of the layers).
template <class T>
void CopyExact(TAry<T>& dst, TAry<T> const& src) {
  // The copy is complete before dst changes, so a failed allocation leaves dst as it was.
  TAry<T> copy(src);
  dst.Swap(copy);
}

template <class T>
bool SameElems(TAry<T> const& a, TAry<T> const& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i)
    if (a.data[i] != b.data[i]) return false;
  return true;
}

// Shared body of both ComputeNormals forms.
void VertexNormals(DuTriang* mesh, aryptr<FVector> P, aryptr<FVector> const* faceNormals,
                   TAry<FVector>& normals) {
  normals.SetSize(P.count);
  for (FVector& n : normals) n = FVector(0.0f, 0.0f, 0.0f);
  if (!mesh) return;
  for (DuFace const* f = mesh->faceList; f; f = f->next) {
    int a, b, c;
    if (!VertIndices(f, P.count, a, b, c)) continue;
    FVector n(0.0f, 0.0f, 0.0f);
    FVector w;
    if (faceNormals) {
      if (!InRange(f->index, faceNormals->count)) continue;
      n = faceNormals->data[f->index];
      // Skips normals that are not of unit length, such as the zero normal ComputeFaceNorms stores
      // for bad indices. The negated form rejects NaN as well.
      if (!(std::fabs(n.Sqr() - 1.0) < 1e-6)) continue;
      w = GetFWeights(P.data[a], P.data[b], P.data[c]);
    } else {
      w = GetFWeights(P.data[a], P.data[b], P.data[c], n);
    }
    normals.data[a] += n * w.x;
    normals.data[b] += n * w.y;
    normals.data[c] += n * w.z;
  }
  for (FVector& n : normals) n = n.Normalized();
}

// The per-corner computation of ObjNorms::ComputeNorms: hard edges in a bit set, then one walk
// per fan that closes a corner group at every hard edge.
class CornerNormals {
 public:
  explicit CornerNormals(ObjNorms& layer)
      : m_layer(layer), m_mesh(*layer.mesh), m_span(FacePropSpan(*layer.mesh)) {}

  void Run() {
    ObjNorms& L = m_layer;
    L.normals.Flush();
    m_hasher.Init(L.normals);
    float const tol = L.shareTolerance;
    m_hasher.SetAlphaThreshold(tol * kPi * kOneBy180);
    // Without sharing, each corner group appends its own normal, up to three per face, so 1000
    // faces reserve 3000. The product is formed in 64 bits because it may exceed an int.
    if (!(tol > 0.0f)) {
      int64_t const room = 3 * int64_t{m_mesh.nFaces};
      if (room <= INT_MAX) L.normals.Reserve(static_cast<int>(room));
    }
    L.normIdx.SetSize(m_span);
    m_weights.SetSize(m_span);
    // ComputeFWeights writes nothing for removed faces or unused indices, so those weights must
    // not be read; WalkGroups skips such faces.
    ComputeFWeights(&m_mesh, L.coordLayer->coords, m_weights);
    m_useSmooth = L.smoothIds.count != 0;
    // Smoothing ids take precedence: once there are any, the crease angle plays no part.
    m_useCrease = L.creaseAngle < 180.0f && !m_useSmooth;
    // Kept as a cosine so that each edge needs only a dot product; a crease of 60 degrees gives
    // 0.5.
    m_cosCrease =
        static_cast<float>(std::cos(static_cast<double>(kPi * L.creaseAngle * kOneBy180)));
    MarkHardEdges();
    // -1 marks a corner without a normal yet. One Fan call fills the corners it reaches around a
    // vertex, so the loop below starts a walk only where none has passed.
    for (IVector& t : L.normIdx) t = IVector(-1, -1, -1);
    for (DuFace* F = m_mesh.faceList; F; F = F->next) {
      if ((F->flags & kDuRemoved) || !InRange(F->index, m_span)) continue;
      for (int c = 0; c < 3; ++c)
        if (L.normIdx.data[F->index][c] == -1) Fan(DuEFace(F, c));
    }
  }

 private:
  int SmoothId(int face) const {
    // A face the ids do not cover is in group 1, the value new faces get.
    return InRange(face, m_layer.smoothIds.count) ? m_layer.smoothIds.data[face] : 1;
  }
  // Edge `slot` of face i has bit 3 * i + slot, so edge 2 of face 5 is bit 17. A face outside the
  // span has no bits and counts as hard.
  bool Hard(DuFace const* H, int slot) const {
    return !InRange(H->index, m_span) || m_hard.GetBit(H->index * 3 + slot);
  }

  void MarkHardEdges() {
    m_hard = IBitSet(3 * m_span);
    FVector const* fn = m_layer.faceNorms.data;
    int const nfn = m_layer.faceNorms.count;
    for (DuFace* F = m_mesh.faceList; F; F = F->next) {
      int const fi = F->index;
      if ((F->flags & kDuRemoved) || !InRange(fi, m_span)) continue;
      for (int k = 0; k < 3; ++k) {
        DuEFace const l = F->neigh[k];
        if (!l) {
          m_hard.SetBit(fi * 3 + k, true);
          continue;
        }
        DuFace const* G = l.Face();
        int const j = l.Tag();
        int const gi = G->index;
        bool const known = InRange(gi, m_span);
        // A link that does not lead straight back to (F, k) counts as hard, so smoothing crosses
        // only mutual links.
        bool hard = !known || G->neigh[j] != DuEFace(F, k);
        if (!hard && m_useSmooth) {
          // Soft when the two ids share a bit: 3 and 1 do, 6 and 1 do not. An id of 0 shares none,
          // so its edges are all hard.
          hard = (SmoothId(fi) & SmoothId(gi)) == 0;
        } else if (!hard && m_useCrease) {
          // Without both face normals the angle is unknown and the edge is hard. At a crease of 60
          // degrees, normals 90 degrees apart give 0 < 0.5, hard, and 45 degrees apart give about
          // 0.71, soft.
          hard = !InRange(fi, nfn) || !InRange(gi, nfn) || fn[gi].Dot(fn[fi]) < m_cosCrease;
        }
        if (!hard) continue;
        m_hard.SetBit(fi * 3 + k, true);
        // The far side gets the bit too, so Hard answers alike from whichever face the walk
        // arrives.
        if (known) m_hard.SetBit(gi * 3 + j, true);
      }
    }
  }

  // The corners of the vertex of corner `first`, one group between two hard edges at a time. A
  // step goes from corner (H, c) across H's edge into the vertex (slot next c) to the corner
  // (G, next j) with (G, j) = H.neigh[next c].
  void Fan(DuEFace first) {
    DuEFace start = first;
    bool closed = true;
    if (!m_mesh.umfMode) {
      // Manifold form: back to the first corner of an open fan, or round a closed one.
      detail::WalkGuard guard;
      for (DuEFace b = first.BackwardCorner(); b != first; b = b.BackwardCorner()) {
        if (!b) {
          closed = false;
          break;
        }
        guard.Step(b);
        // start trails b by one step, so when b becomes null it holds the last corner before the
        // border.
        start = b;
      }
    }
    if (closed) {
      // Ring form, or a closed fan: from the first hard edge on (from `first` when there is
      // none). A null link here (the non-manifold form) starts the group walk at the first
      // corner of the open fan; the walk then ends at that link.
      start = first;
      // A closed fan has to start just past a hard edge. Starting in the middle of a group would
      // split it in two, with different normals on both sides of a soft edge.
      detail::WalkGuard guard;
      for (DuEFace h = first;;) {
        int const slot = next3(h.Tag());
        DuEFace const l = h.Face()->neigh[slot];
        if (!l) {
          start = FirstOfOpenFan(first);
          break;
        }
        if (Hard(h.Face(), slot)) {
          start = l.Next();
          break;
        }
        h = l.Next();
        if (h == first) break;
        guard.Step(h);
      }
    }
    WalkGroups(start);
  }

  DuEFace FirstOfOpenFan(DuEFace e) const {
    detail::WalkGuard guard;
    for (DuEFace b = e.BackwardCorner(); b && b != e; b = b.BackwardCorner()) {
      guard.Step(b);
      e = b;
    }
    return e;
  }

  // Start must be the first corner of a group, or any corner of a ring without hard edges. The
  // walk goes forward until a null link or until it is back at start.
  void WalkGroups(DuEFace start) {
    ObjNorms& L = m_layer;
    FVector const* fn = L.faceNorms.data;
    int const nfn = L.faceNorms.count;
    FVector sum(0.0f, 0.0f, 0.0f);
    m_group.Flush();
    detail::WalkGuard guard;
    for (DuEFace h = start;;) {
      DuFace* const H = h.Face();
      int const c = h.Tag();
      int const hi = H->index;
      // A face flagged removed is no part of the surface (its angles were not computed).
      if (InRange(hi, m_span) && !(H->flags & kDuRemoved)) {
        // A face without a stored normal adds nothing to the sum, yet its corner still joins the
        // group and gets the index.
        if (InRange(hi, nfn)) sum += fn[hi] * m_weights.data[hi][c];
        m_group.Add(h);
      }
      int const slot = next3(c);
      DuEFace const l = H->neigh[slot];
      DuEFace const next = l ? l.Next() : DuEFace();
      // The end of the walk closes the last group even when its final edge is not hard.
      bool const atEnd = !l || next == start;
      if (atEnd || Hard(H, slot)) {
        // A group made up of removed faces only is empty and must not add a normal.
        if (m_group.count != 0) {
          int const idx = m_hasher.GetNormIndex(sum.Normalized());
          for (DuEFace g : m_group) L.normIdx.data[g.Face()->index][g.Tag()] = idx;
        }
        m_group.Flush();
        sum = FVector(0.0f, 0.0f, 0.0f);
      }
      if (atEnd) break;
      guard.Step(next);
      h = next;
    }
  }

  ObjNorms& m_layer;
  DuTriang& m_mesh;
  int m_span;
  norm_hasher::NormalHasher m_hasher;
  TAry<FVector> m_weights;
  IBitSet m_hard;
  TAry<DuEFace> m_group;
  bool m_useSmooth = false;
  bool m_useCrease = false;
  float m_cosCrease = 1.0f;
};

}  // namespace

// ---- ObjNorms.

ObjNorms::ObjNorms()
    : coordLayer(nullptr),
      mesh(nullptr),
      creaseAngle(60.0f),
      shareTolerance(0.5f),
      normsValid(false),
      faceNormsValid(false) {}

// The copy gets the data but is bound to no mesh or coordinates. Its valid normals can be read,
// while the compute methods return early until both pointers are set.
ObjNorms::ObjNorms(ObjNorms const& other)
    : coordLayer(nullptr),
      mesh(nullptr),
      creaseAngle(other.creaseAngle),
      shareTolerance(other.shareTolerance),
      normIdx(other.normIdx),
      smoothIds(other.smoothIds),
      normals(other.normals),
      faceNorms(other.faceNorms),
      normsValid(other.normsValid),
      faceNormsValid(other.faceNormsValid) {}

// The mesh and coordinate pointers of the target stay as they are; only data, settings and flags
// are taken over.
ObjNorms& ObjNorms::operator=(ObjNorms const& other) {
  if (this == &other) return *this;
  CopyExact(normIdx, other.normIdx);
  CopyExact(smoothIds, other.smoothIds);
  CopyExact(normals, other.normals);
  CopyExact(faceNorms, other.faceNorms);
  creaseAngle = other.creaseAngle;
  shareTolerance = other.shareTolerance;
  normsValid = other.normsValid;
  faceNormsValid = other.faceNormsValid;
  return *this;
}

// Computed arrays count only when valid, so two layers with stale normals are equal if their
// settings and ids agree. The bound mesh is not compared.
bool ObjNorms::operator==(ObjNorms const& other) const {
  if (creaseAngle != other.creaseAngle || shareTolerance != other.shareTolerance) return false;
  if (!SameElems(smoothIds, other.smoothIds)) return false;
  if (normsValid != other.normsValid || faceNormsValid != other.faceNormsValid) return false;
  if (normsValid && (!SameElems(normIdx, other.normIdx) || !SameElems(normals, other.normals)))
    return false;
  if (faceNormsValid && !SameElems(faceNorms, other.faceNorms)) return false;
  return true;
}

void ObjNorms::Swap(ObjNorms& other) noexcept {
  std::swap(creaseAngle, other.creaseAngle);
  std::swap(shareTolerance, other.shareTolerance);
  normIdx.Swap(other.normIdx);
  smoothIds.Swap(other.smoothIds);
  normals.Swap(other.normals);
  faceNorms.Swap(other.faceNorms);
  std::swap(normsValid, other.normsValid);
  std::swap(faceNormsValid, other.faceNormsValid);
}

void ObjNorms::ComputeFaceNorms(bool force) {
  if (faceNormsValid && !force) return;
  if (!mesh || !coordLayer) return;
  if (VirtHistory* h = mesh->GetHistory(); h && h->KeepsFaceNorms())
    h->PrepareFaceNorms(true, false);
  bool dense = false;
  int const n = FacePropSpan(*mesh, &dense);
  faceNorms.SetSize(n);
  // With gaps in the face indices the loop below misses some entries, which would otherwise stay
  // unset.
  if (!dense)
    for (FVector& v : faceNorms) v = FVector(0.0f, 0.0f, 0.0f);
  FVector const* P = coordLayer->coords.data;
  int const np = coordLayer->coords.count;
  for (DuFace const* f = mesh->faceList; f; f = f->next) {
    if (!InRange(f->index, n)) continue;
    int a, b, c;
    faceNorms.data[f->index] =
        VertIndices(f, np, a, b, c) ? UnitNormal(P[a], P[b], P[c]) : FVector(0.0f, 0.0f, 0.0f);
  }
  faceNormsValid = true;
}

void ObjNorms::ComputeNorms(bool force) {
  if (normsValid && !force) return;
  if (!mesh || !coordLayer || coordLayer->coords.count == 0) return;
  // force is not passed on: face normals already flagged valid are reused as they are.
  ComputeFaceNorms(false);
  // Set once for the three ways out of the block below; the handler takes it back when one of them
  // throws.
  normsValid = true;
  try {
    // Fully smooth: an empty normIdx makes GetNormals use the vertex index directly.
    if (smoothIds.count == 0 && creaseAngle == 180.0f) {
      normIdx.Dealloc();
      ComputeNormals(mesh, coordLayer->coords, faceNorms, normals);
      return;
    }
    // Flat: with both arrays empty GetNormals falls back to the face normal.
    if (smoothIds.count == 0 && creaseAngle == 0.0f) {
      normals.Dealloc();
      normIdx.Dealloc();
      return;
    }
    CornerNormals(*this).Run();
  } catch (...) {
    normsValid = false;
    throw;
  }
}

void ObjNorms::Update(int) { ComputeNorms(true); }

void ObjNorms::MakeFlatShaded() {
  // Also drops the smoothing ids, which would otherwise outrank the crease angle of 0 in the next
  // ComputeNorms.
  Dealloc();
  creaseAngle = 0.0f;
  normsValid = true;
}

void ObjNorms::Dealloc() {
  normals.Dealloc();
  normIdx.Dealloc();
  smoothIds.Dealloc();
}

// Picks a normal per corner: through normIdx if present, else by vertex index, else the face
// normal. The face normal also replaces an index outside normals, and is zero when the face has
// none.
void ObjNorms::GetNormals(DuFace const* f, FVector& n0, FVector& n1, FVector& n2) const {
  FVector* const out[3] = {&n0, &n1, &n2};
  int const fi = f->index;
  FVector const flat =
      InRange(fi, faceNorms.count) ? faceNorms.data[fi] : FVector(0.0f, 0.0f, 0.0f);
  for (int k = 0; k < 3; ++k) {
    int idx;
    if (normIdx.count != 0) {
      idx = InRange(fi, normIdx.count) ? normIdx.data[fi][k] : -1;
    } else if (normals.count == 0) {
      idx = -1;
    } else {
      idx = f->vert[k]->index;
    }
    *out[k] = InRange(idx, normals.count) ? normals.data[idx] : flat;
  }
}

// Directions ignore translation, so only the rotation is applied. Stale arrays are left alone
// because they will be recomputed.
void ObjNorms::ApplyXForm(CTransform const& t) {
  if (normsValid)
    for (FVector& n : normals) n = t.rotation.Apply(n);
  if (faceNormsValid)
    for (FVector& n : faceNorms) n = t.rotation.Apply(n);
}

// Hands out pointers into faceNorms, which hold only until that array is resized or replaced.
void ObjNorms::GetAllNorms(TAry<FVector*>& out) {
  if (!faceNormsValid) return;
  out.Reserve(faceNorms.count);
  for (FVector& n : faceNorms) out.qAdd(&n);
}

void ObjNorms::Append(ObjNorms const* src, DuTriangCopyInfo& info) {
  DuTriang const* dst = info.dst ? info.dst : mesh;
  int const n = dst ? FacePropSpan(*dst) : 0;
  // An empty layer stands in for a null src, so the smoothing ids go through the same append step.
  ObjNorms const none;
  ObjNorms const& from = src ? *src : none;
  AppendCopiedProps(smoothIds, from.smoothIds, n, 0, info.newFaces, info.oldFaceInds);
  if (faceNormsValid && src && src->faceNormsValid) {
    AppendCopiedProps(faceNorms, from.faceNorms, n, FVector(1.0f, 0.0f, 0.0f), info.newFaces,
                      info.oldFaceInds);
    ViewMat r;
    r.Set(info.xform.rotation);
    // Only the copied faces are turned; the faces already there are in the right frame.
    for (DuFace* f : info.newFaces)
      if (InRange(f->index, faceNorms.count))
        faceNorms.data[f->index] = r * faceNorms.data[f->index];
  } else {
    faceNormsValid = false;
  }
  // New faces can change sums and shared indices, so the vertex and corner normals have to be
  // computed again.
  normsValid = false;
}

// ---- Free functions.

void ComputeFWeights(DuTriang* mesh, aryptr<FVector> coordinates, aryptr<FVector> weights) {
  if (!mesh) return;
  for (DuFace const* f = mesh->faceList; f; f = f->next) {
    if ((f->flags & kDuRemoved) || !InRange(f->index, weights.count)) continue;
    int a, b, c;
    weights.data[f->index] =
        VertIndices(f, coordinates.count, a, b, c)
            ? GetFWeights(coordinates.data[a], coordinates.data[b], coordinates.data[c])
            : FVector(0.0f, 0.0f, 0.0f);
  }
}

void ComputeNormals(DuTriang* mesh, aryptr<FVector> coordinates, TAry<FVector>& normals) {
  VertexNormals(mesh, coordinates, nullptr, normals);
}

void ComputeNormals(DuTriang* mesh, aryptr<FVector> coordinates, aryptr<FVector> faceNormals,
                    TAry<FVector>& normals) {
  VertexNormals(mesh, coordinates, &faceNormals, normals);
}

// ---- NormalHasher.

namespace norm_hasher {

// A cosine of 1 means no sharing, the state until SetAlphaThreshold sets a positive angle.
// m_target must be set before GetNormIndex is called.
NormalHasher::NormalHasher() : m_target(nullptr), m_scale(0.0f), m_used(0), m_cosAlpha(1.0f) {}

void NormalHasher::SetAlphaThreshold(float alpha) {
  if (!(alpha > 0.0f)) {
    m_cosAlpha = 1.0f;
    return;
  }
  m_cosAlpha = static_cast<float>(std::cos(static_cast<double>(alpha)));
  // Unit vectors alpha apart are 2 * sin(alpha / 2) apart in a straight line. Cells of that length
  // over the square root of 3 have it as their diagonal, so normals in one cell differ by about
  // alpha at most. For 0.5 degrees the scale is about 198.5; the cap at 512 keeps cell numbers
  // near 10 bits.
  double const scale = 1.73205 / (2.0 * std::sin(static_cast<double>(alpha) / 2.0));
  m_scale = static_cast<float>(scale < 512.0 ? scale : 512.0);
}

uint64_t* NormalHasher::Slot(uint32_t key) {
  // Fibonacci hashing: the top bits of key x 2^32 / phi pick the first slot.
  uint32_t const mask = static_cast<uint32_t>(m_cells.count) - 1u;
  // The mask works only for a power of two, which Grow ensures by starting at 1024 and doubling.
  uint32_t at = static_cast<uint32_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  // The upper half of a cell holds key + 1, so a used cell differs from 0 even for key 0; the
  // lower half holds the normal's index.
  uint64_t const tag = uint64_t{key} + 1;
  for (;; at = (at + 1) & mask) {
    uint64_t* const s = &m_cells.data[at];
    if (*s == 0 || (*s >> 32) == tag) return s;
  }
}

void NormalHasher::Grow() {
  TAry<uint64_t> old(m_cells.count == 0 ? 1024 : 2 * m_cells.count, true, 0);
  old.Swap(m_cells);  // the larger table first: a failure leaves the old one in place
  for (uint64_t s : old)
    if (s != 0) *Slot(static_cast<uint32_t>((s >> 32) - 1)) = s;
}

int NormalHasher::GetNormIndex(FVector const& n) {
  int const at = m_target->count;
  if (m_cosAlpha == 1.0f) {
    m_target->Add(n);
    return at;
  }
  auto cell = [this](float c) {
    float const v = (c + 1.0f) * m_scale;
    if (!(v > 0.0f)) return 0u;
    return v >= 1023.0f ? 1023u : static_cast<uint32_t>(v);
  };
  // Three 10-bit cell numbers make the key. At scale 198.5 the normal (0, 0, 1) falls into cells
  // 198, 198 and 397.
  uint32_t const key = cell(n.x) << 20 | cell(n.y) << 10 | cell(n.z);
  // Must come before Slot, whose pointer a growing table would invalidate. At most half the cells
  // are used, which also ends the probing: with 1024 cells the 513th key doubles the table.
  if (2 * int64_t{m_used + 1} > m_cells.count) Grow();
  uint64_t* const s = Slot(key);
  // The first normal stored in a cell serves all later ones there; nothing is averaged.
  if (*s != 0) return static_cast<int>(static_cast<uint32_t>(*s));
  m_target->Add(n);
  *s = (uint64_t{key} + 1) << 32 | static_cast<uint32_t>(at);
  ++m_used;
  return at;
}

}  // namespace norm_hasher

}  // namespace orv
