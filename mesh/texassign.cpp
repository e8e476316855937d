// Texture assignment and the per-part rule for texture coordinates: the part face groups, the
// check and rebuild of per-part coordinates, the assignment functions, the texture search, the
// library's body of IProjMapping::ComputeTxtCoords and the wedges.
#include <orv/mesh/texassign.h>

#include <orv/core/errorx.h>
#include <orv/core/hashmap.h>
#include <orv/imaging/envmaps.h>
#include <orv/mesh/history.h>
#include <orv/mesh/propspan.h>
#include <orv/mesh/wedgemap.h>

#include <algorithm>
#include <cstdint>

namespace orv {

_GUID const PerVertexMappingIID = {
    0x6f1c2a47u, 0x3b9eu, 0x4d15u, {0x9au, 0x4eu, 0x52u, 0x7cu, 0x0du, 0x81u, 0xe3u, 0x26u}};

namespace {

bool InRange(int i, int n) { return static_cast<unsigned>(i) < static_cast<unsigned>(n); }

IVector const kNoTriple(-1, -1, -1);

bool Textured(DuTrans const& m, int p) {
  return InRange(p, m.parts.count) && m.parts.data[p].texture != nullptr;
}

bool AnyTexture(DuTrans const& m) {
  for (ObjPart const& p : m.parts)
    if (p.texture) return true;
  return false;
}

bool PerVertexMapping(ObjPart const& p) {
  return p.mapping && p.mapping->CastTo(PerVertexMappingIID) != nullptr;
}

// The meshes the assignment functions act on.
bool Editable(DuTrans const* m, int part) {
  return m && !m->GetHistory() && InRange(part, m->parts.count);
}

// The rebuild's map: each corner of a textured part gets the target entry of its (vertex,
// identity) pair, the identity being (part, old coordinate index) or, for a part whose mapping
// works per vertex, (part, kPerVertex). The identities are numbered densely and passed to the
// WedgeMap as its part, so that no pair of them can collide however many coordinates and parts
// the mesh has. A new entry copies the old coordinate, or (0, 0) without one.
class PartCoordMap {
 public:
  static constexpr int kPerVertex = -2;  // never a normalised old index (those are >= -1)

  PartCoordMap(int numVerts, aryptr<FPoint> oldTcs, TAry<FPoint>& target)
      : m_old(oldTcs), m_map(numVerts, target) {}

  int Lookup(int v, int part, int old) {
    if (!InRange(old, m_old.count) && old != kPerVertex) old = -1;
    uint64_t const key = (uint64_t{static_cast<uint32_t>(part)} << 32) | static_cast<uint32_t>(old);
    bool isNew = false;
    auto* node = m_ids.FindOrAdd(key, &isNew);
    if (isNew) node->value = m_ids.GetCount() - 1;
    FPoint const value = old >= 0 ? m_old.data[old] : FPoint(0, 0);
    return m_map.Lookup(v, node->value, value);
  }

 private:
  aryptr<FPoint> m_old;
  WedgeMap m_map;
  HashMap<uint64_t, int> m_ids;
};

// Step 3 of the per-part rebuild: every face of every part's group gets its new triple; faces
// with a bit of skipMask in a textured part are left as they are. The caller swaps the target in.
void RebuildTriples(DuTrans& m, PartFaceGroups const& groups, PartCoordMap& map, int skipMask) {
  uint32_t const skip = static_cast<uint32_t>(skipMask);
  for (int p = 0; p < groups.GetGroupCount(); ++p) {
    bool const textured = Textured(m, p);
    bool const perVertex = textured && PerVertexMapping(m.parts.data[p]);
    for (DuFace* f : groups.GetGroup(p)) {
      if (!InRange(f->index, m.tcIdx.count)) continue;
      IVector& t = m.tcIdx.data[f->index];
      if (!textured) {
        t = kNoTriple;
        continue;
      }
      if (f->flags & skip) continue;
      for (int k = 0; k < 3; ++k)
        t[k] = map.Lookup(f->vert[k]->index, p, perVertex ? PartCoordMap::kPerVertex : t[k]);
    }
  }
}

// Is the per-part rule broken, so that a rebuild is needed?
bool NeedsRebuild(DuTrans& m) {
  if (m.tcIdx.count == 0) {
    // Per-vertex coordinates: a vertex reached from two different textured parts.
    TAry<int> owner(VertPropSpan(m), true, -1);
    for (DuFace const* f = m.faceList; f; f = f->next) {
      int const p = m.GetFacePart(f);
      if (!Textured(m, p)) continue;
      for (int k = 0; k < 3; ++k) {
        int const v = f->vert[k]->index;
        if (!InRange(v, owner.count)) continue;
        if (owner.data[v] < 0) {
          owner.data[v] = p;
        } else if (owner.data[v] != p) {
          return true;
        }
      }
    }
    return false;
  }
  PartFaceGroups groups;
  groups.Set(&m, 0);
  groups.Update(true);
  int const nt = m.tcs.count;
  TAry<int> ownerV(nt, true, -1), ownerP(nt, true, -1);
  int const nv = VertPropSpan(m);
  TAry<int> firstT(nv, true, -1), firstPart(nv, true, -1);
  for (int p = 0; p < groups.GetGroupCount(); ++p) {
    if (!Textured(m, p)) continue;
    bool const perVertex = PerVertexMapping(m.parts.data[p]);
    for (DuFace const* f : groups.GetGroup(p)) {
      if (!InRange(f->index, m.tcIdx.count)) continue;
      IVector const& tri = m.tcIdx.data[f->index];
      for (int k = 0; k < 3; ++k) {
        int const v = f->vert[k]->index;
        int const t = tri[k];
        if (!InRange(t, nt)) return true;  // a textured corner without coordinate
        if (ownerV.data[t] < 0) {
          ownerV.data[t] = v;
          ownerP.data[t] = p;
        } else if (ownerV.data[t] != v || ownerP.data[t] != p) {
          return true;
        }
        if (!InRange(v, nv)) continue;
        if (firstPart.data[v] != p) {  // the groups come part by part: a new (v, p)
          firstPart.data[v] = p;
          firstT.data[v] = t;
        } else if (firstT.data[v] != t && perVertex) {
          return true;
        }
      }
    }
  }
  return false;
}

// The per-part rebuild of a mesh with index triples (skip: faces left as they are).
void RebuildPerPart(DuTrans& m, int skipMask) {
  PartFaceGroups groups;
  groups.Set(&m, 0);
  groups.Update(true);
  TAry<FPoint> target;
  {
    PartCoordMap map(VertPropSpan(m), m.tcs, target);
    RebuildTriples(m, groups, map, skipMask);
  }
  m.tcs.Swap(target);
}

// The forced rebuild (conditional: only when a textured part exists and the rule is broken).
void Rebuild(DuTrans* m, bool conditional) {
  if (!m || m->GetHistory()) return;
  if (conditional && (!AnyTexture(*m) || !NeedsRebuild(*m))) return;
  if (m->tcIdx.count == 0) {
    m->MakeTxtCoordsPerCorner();
  } else {
    RebuildPerPart(*m, 0);
  }
}

// partIds covering the face span (new entries part 0), so that a face can change part.
void EnsurePartIds(DuTrans& m) {
  int const span = FacePropSpan(m);
  int const had = m.partIds.count;
  if (had >= span) return;
  m.partIds.SetSize(span);
  for (int i = had; i < span; ++i) m.partIds.data[i] = 0;
}

}  // namespace

// ---- PartFaceGroups.

PartFaceGroups::PartFaceGroups() : mesh(nullptr), current(false), skipMask(0) {}

PartFaceGroups::~PartFaceGroups() = default;

void PartFaceGroups::Set(DuTrans* m, int mask) {
  if (m == mesh && mask == skipMask) return;
  mesh = m;
  skipMask = mask;
  current = false;
}

void PartFaceGroups::Update(bool force) {
  if (current && !force) return;
  faces.Flush();
  ends.Flush();
  if (mesh) {
    faces.SetSize(mesh->nFaces);
    ends.SetSize(mesh->parts.count);
    aryptr<DuFace*> fv(faces.data, faces.count);
    aryptr<int> ev(ends.data, ends.count);
    mesh->qGetParts(fv, ev, skipMask);
    faces.SetSize(fv.count);
    ends.SetSize(ev.count);
  }
  current = true;
}

int PartFaceGroups::GetGroupCount() const { return ends.count; }

int PartFaceGroups::GetGroupId(int i) const { return i; }

aryptr<DuFace*> PartFaceGroups::GetGroup(int i) const {
  if (!InRange(i, ends.count)) return aryptr<DuFace*>();
  int const from = i == 0 ? 0 : ends.data[i - 1];
  int const to = ends.data[i];
  if (from < 0 || to < from || to > faces.count) return aryptr<DuFace*>();
  return aryptr<DuFace*>(faces.data + from, to - from);
}

// ---- Texture assignment.

void AssignTexture(DuTrans* mesh, int part, TxtInfo* t) {
  if (!Editable(mesh, part)) return;
  if (!t) {
    RemoveTexture(mesh, part);
    return;
  }
  ObjPart& p = mesh->parts.data[part];
  bool const had = p.texture != nullptr;
  p.SetTexture(t);
  if (had) return;
  // Per-vertex coordinates become per-corner ones; the part's faces keep theirs.
  mesh->MakeTxtCoordsPerCorner();
  if (mesh->tcIdx.count == 0) {
    int const span = FacePropSpan(*mesh);
    TAry<IVector> triples(span, true, kNoTriple);
    mesh->tcs.Add(FPoint(0, 0));
    int const k = mesh->tcs.count - 1;
    for (DuFace const* f = mesh->faceList; f; f = f->next)
      if (mesh->GetFacePart(f) == part && InRange(f->index, span))
        triples.data[f->index] = IVector(k, k, k);
    mesh->tcIdx.Swap(triples);
  }
  Rebuild(mesh, false);
}

void AssignTextureAndRemap(DuTrans* mesh, int part, TxtInfo* t) {
  AssignTexture(mesh, part, t);
  if (!mesh || !InRange(part, mesh->parts.count)) return;
  ObjPart& p = mesh->parts.data[part];
  if (p.mapping && p.texture) p.mapping->ComputeTxtCoords(mesh, part, nullptr);
}

void RemoveTexture(DuTrans* mesh, int part) {
  if (!Editable(mesh, part) || !mesh->parts.data[part].texture) return;
  mesh->parts.data[part].SetTexture(nullptr);
  if (!AnyTexture(*mesh)) {
    mesh->tcs.Dealloc();
    mesh->tcIdx.Dealloc();
    return;
  }
  if (mesh->tcIdx.count == 0) return;
  int const nt = mesh->tcs.count;
  TAry<int> remap(nt, true, -1);
  TAry<FPoint> fresh;
  for (DuFace const* f = mesh->faceList; f; f = f->next) {
    if (!InRange(f->index, mesh->tcIdx.count)) continue;
    IVector& tri = mesh->tcIdx.data[f->index];
    if (!Textured(*mesh, mesh->GetFacePart(f))) {
      tri = kNoTriple;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      int const old = tri[k];
      if (!InRange(old, nt)) {
        tri[k] = -1;
        continue;
      }
      if (remap.data[old] < 0) {
        remap.data[old] = fresh.count;
        fresh.Add(mesh->tcs.data[old]);
      }
      tri[k] = remap.data[old];
    }
  }
  mesh->tcs.Swap(fresh);
}

bool AreTcIdxPerPart(DuTrans* mesh) {
  if (!mesh || mesh->tcs.count == 0 || mesh->parts.count < 2) return true;
  if (mesh->tcIdx.count == 0) return false;
  HistMaxPos const finest(mesh->GetHistory());
  int const nt = mesh->tcs.count;
  TAry<int> owner(nt, true, -1);
  for (DuFace const* f = mesh->faceList; f; f = f->next) {
    int const p = mesh->GetFacePart(f);
    if (!Textured(*mesh, p) || !InRange(f->index, mesh->tcIdx.count)) continue;
    IVector const& tri = mesh->tcIdx.data[f->index];
    for (int k = 0; k < 3; ++k) {
      int const t = tri[k];
      if (!InRange(t, nt)) continue;
      if (owner.data[t] < 0) {
        owner.data[t] = p;
      } else if (owner.data[t] != p) {
        return false;
      }
    }
  }
  return true;
}

bool AreTcIdxPerPart(aryptr<DuTrans*> meshes, TAry<bool>* results) {
  if (results) {
    results->Flush();
    results->AbsReserve(meshes.count);
  }
  bool all = true;
  for (DuTrans* m : meshes) {
    bool const ok = AreTcIdxPerPart(m);
    all = all && ok;
    if (results) {
      results->qAdd(ok);
    } else if (!ok) {
      break;
    }
  }
  return all;
}

void MakeTcIdxPerPart(DuTrans* mesh) {
  if (!mesh) return;
  HistMaxPos const finest(mesh->GetHistory());
  if (mesh->tcIdx.count == 0) {
    mesh->MakeTxtCoordsPerCorner();
    return;
  }
  TAry<FPoint> target;
  {
    WedgeMap map(mesh->tcs, target);
    for (DuFace const* f = mesh->faceList; f; f = f->next) {
      if (!InRange(f->index, mesh->tcIdx.count)) continue;
      IVector& tri = mesh->tcIdx.data[f->index];
      int const p = mesh->GetFacePart(f);
      if (!Textured(*mesh, p)) {
        tri = kNoTriple;
        continue;
      }
      for (int k = 0; k < 3; ++k) tri[k] = map.Lookup(tri[k], p);  // -1 stays -1
    }
  }
  target.Compact();
  mesh->tcs.Swap(target);
}

void AssignToPartAndMap(DuTrans* mesh, aryptr<DuFace*> faces, int part) {
  if (!Editable(mesh, part)) return;
  IProjMapping* const mapping = mesh->parts.data[part].mapping;
  {
    TempFaceFlag moved(mesh, 1);
    uint32_t const flag = static_cast<uint32_t>(moved.mask);
    int count = 0;
    for (DuFace* f : faces) {
      if (!f || (f->flags & flag) || mesh->GetFacePart(f) == part) continue;
      if (f->index < 0) continue;  // an auxiliary face has no part id
      EnsurePartIds(*mesh);
      if (!InRange(f->index, mesh->partIds.count)) continue;
      f->flags |= flag;
      mesh->partIds.data[f->index] = part;
      ++count;
    }
    if (count > 0 && mesh->parts.data[part].texture) {
      if (mesh->tcIdx.count != 0) {
        PartFaceGroups groups;
        groups.Set(mesh, 0);
        groups.Update(true);
        TAry<FPoint> target;
        {
          PartCoordMap map(VertPropSpan(*mesh), mesh->tcs, target);
          RebuildTriples(*mesh, groups, map, moved.mask);
          for (DuFace* f : groups.GetGroup(part)) {
            if (!(f->flags & flag)) continue;
            f->flags &= ~flag;
            if (!InRange(f->index, mesh->tcIdx.count)) continue;
            IVector& tri = mesh->tcIdx.data[f->index];
            for (int k = 0; k < 3; ++k)
              tri[k] = map.Lookup(f->vert[k]->index, part, PartCoordMap::kPerVertex);
          }
        }
        mesh->tcs.Swap(target);
      } else if (mesh->tcs.count != 0) {
        Rebuild(mesh, true);
      }
    }
    moved.ClearAllAndFree();
  }
  if (mapping) mapping->ComputeTxtCoords(mesh, part, nullptr);
}

// ---- Texture search.

refptr<TxtInfo> FindSimilarImage(aryptr<DuTrans*> meshes, TxtInfo* t, int tolerance,
                                 TextureType type) {
  if (!t) return nullptr;
  for (DuTrans* m : meshes) {
    if (!m) continue;
    for (ObjPart const& p : m->parts) {
      TxtInfo* const candidate = p.GetTxt(type);
      if (candidate && TexturesAreEqualQ(candidate, t, tolerance)) return candidate;
    }
  }
  return t;
}

refptr<TxtInfo> FindOrCreateDiffuseEnvmap(aryptr<DuTrans*> meshes) {
  refptr<TxtInfo> const envmap = GetOrCreateDiffuseEnvmap();
  return FindSimilarImage(meshes, envmap, 10, TxtLightmap);
}

refptr<TxtInfo> FindOrCreateNoLightEnvmap(aryptr<DuTrans*> meshes) {
  refptr<TxtInfo> const envmap = GetOrCreateNoLightEnvmap();
  return FindSimilarImage(meshes, envmap, 3, TxtLightmap);
}

// ---- The library's body of the mapping operation.

void IProjMapping::ComputeTxtCoords(DuTrans* mesh, int part, bitptr* done) {
  if (!mesh) return;
  int const nt = mesh->tcs.count;
  TAry<uint32_t> own;
  bitptr set;
  if (done && done->nbits == nt) {
    set = *done;
  } else {
    own.SetSize((nt + 31) / 32);
    set = bitptr(own.data, nt);
    set.Clear();
  }
  bool const perCorner = mesh->tcIdx.count != 0;
  int const nc = mesh->coords.count;
  for (DuFace const* f = mesh->faceList; f; f = f->next) {
    if (mesh->GetFacePart(f) != part) continue;
    IVector idx;
    if (perCorner) {
      if (!InRange(f->index, mesh->tcIdx.count)) continue;
      idx = mesh->tcIdx.data[f->index];
    } else {
      idx = IVector(f->vert[0]->index, f->vert[1]->index, f->vert[2]->index);
    }
    for (int k = 0; k < 3; ++k) {
      int const t = idx[k];
      int const v = f->vert[k]->index;
      if (!InRange(t, nt) || set.GetBit(t) || !InRange(v, nc)) continue;
      set.SetBit(t, true);
      mesh->tcs.data[t] = Project(mesh->coords.data[v]);
    }
  }
}

// ---- Wedges.

void Wedges::ComputeWedges(DuTrans* mesh) {
  struct Keyed {
    int key;
    int order;
    DuEFace corner;
  };
  TAry<Keyed> keyed;
  if (mesh) {
    keyed.AbsReserve(3 * mesh->nFaces);
    int order = 0;
    for (DuFace* f = mesh->faceList; f; f = f->next) {
      if (f->index < 0) continue;
      if (f->index >= mesh->normIdx.count)
        throw ErrorX("Wedges::ComputeWedges: face without normal index triple");
      IVector const& n = mesh->normIdx.data[f->index];
      for (int k = 0; k < 3; ++k) keyed.qAdd(Keyed{n[k], order++, DuEFace(f, k)});
    }
  }
  // Equal keys keep the face-list order: the order within a run is free, and a fixed one makes
  // the result reproducible.
  std::sort(keyed.begin(), keyed.end(), [](Keyed const& a, Keyed const& b) {
    return a.key != b.key ? a.key < b.key : a.order < b.order;
  });
  TAry<DuEFace> sorted(keyed.count);
  TAry<Run> found;
  for (int i = 0; i < keyed.count; ++i) {
    sorted.qAdd(keyed.data[i].corner);
    if (i == 0 || keyed.data[i].key != keyed.data[i - 1].key) found.Add(Run{nullptr, 0});
    ++found.data[found.count - 1].count;
  }
  int at = 0;
  for (Run& r : found) {
    r.first = sorted.data + at;
    at += r.count;
  }
  corners.Swap(sorted);
  runs.Swap(found);
}

}  // namespace orv
