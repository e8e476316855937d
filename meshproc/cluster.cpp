// Copying faces between mesh objects: the triangles with their vertices grouped by part, the
// rings among the copied faces, and the surface properties through the destination's Append.
#include <orv/meshproc/cluster.h>

#include <orv/core/errorx.h>
#include <orv/mesh/navigation.h>
#include <orv/mesh/propspan.h>
#include <orv/mesh/repair.h>

#include <vector>

namespace orv {

DuClusterizer::DuClusterizer()
    : faceFlagMask(kDuFaceFixedBits), vertFlagMask(kDuVertFixedBits), rebuildLinks(false) {}

DuClusterizer::~DuClusterizer() = default;

void DuClusterizer::InternalResetArrays() {
  DuTriangCopyInfo& ci = copyInfo;
  ci.srcFaces.Flush();
  ci.newFaces.Flush();
  ci.srcVerts.Flush();
  ci.newVerts.Flush();
  ci.oldVertInds.Flush();
  ci.oldFaceInds.Flush();
  ci.partFaceCounts.Flush();
  ci.numParts = 0;
}

void DuClusterizer::RestoreSourceIndices() noexcept {
  DuTriangCopyInfo& ci = copyInfo;
  for (int i = 0; i < ci.srcFaces.count && i < ci.oldFaceInds.count; ++i)
    ci.srcFaces.data[i]->index = ci.oldFaceInds.data[i];
  for (int j = 0; j < ci.srcVerts.count && j < ci.oldVertInds.count; ++j)
    ci.srcVerts.data[j]->index = ci.oldVertInds.data[j];
}

namespace {

// The ring form: umfMode, and no null link (the non-manifold form has the same flag but null
// links at its borders).
bool InRingForm(DuTriang const* t) {
  if (!t->umfMode) return false;
  for (DuFace const* f = t->faceList; f; f = f->next)
    for (DuEFace const& l : f->neigh)
      if (!l) return false;
  return true;
}

}  // namespace

void DuClusterizer::InternalCopyTriangles(DuTrans* source, aryptr<DuFace*>& faces) {
  InternalResetArrays();
  m_destRing = m_ringsCopied = false;
  DuTriangCopyInfo& ci = copyInfo;
  if (!source || !ci.src || !ci.dst) return;
  DuTriang* const dst = ci.dst;
  m_destRing = InRingForm(dst);
  int const numSrcParts = source->parts.count;
  TempFaceFlag faceMark(source, 1);
  uint32_t const fbit = static_cast<uint32_t>(faceMark.mask);
  // Parts: an id outside the parts counts as part 0. A face given twice is taken once.
  ci.partFaceCounts.SetSize(numSrcParts > 0 ? numSrcParts : 1);
  ci.partFaceCounts.Fill(0);
  auto partOf = [source, numSrcParts](DuFace const* f) {
    int const p = source->GetFacePart(f);
    return p >= 0 && p < numSrcParts ? p : 0;
  };
  int taken = 0;
  for (DuFace* f : faces) {
    if (f->flags & fbit) continue;
    f->flags |= fbit;
    ++ci.partFaceCounts.data[partOf(f)];
    ++taken;
  }
  TAry<int> end(ci.partFaceCounts.count, true, 0);
  int sum = 0;
  for (int p = 0; p < ci.partFaceCounts.count; ++p) {
    if (ci.partFaceCounts.data[p] != 0) ++ci.numParts;
    sum += ci.partFaceCounts.data[p];
    end.data[p] = sum;
  }
  if (ci.numParts == 0) {
    faceMark.ClearAll();
    return;
  }
  ci.srcFaces.SetSize(taken);
  for (DuFace* f : faces) {
    if (!(f->flags & fbit)) continue;  // the second time a face is given
    f->flags &= ~fbit;
    ci.srcFaces.data[--end.data[partOf(f)]] = f;
  }
  for (DuFace* f : ci.srcFaces) f->flags |= fbit;
  ci.newFaces.SetSize(taken);
  ci.oldFaceInds.SetSize(taken);

  TempVertFlag vertMark(source, 1);
  uint32_t const vbit = static_cast<uint32_t>(vertMark.mask);
  // A source in the non-manifold form shows up as an open ring, or as a second fan of a vertex
  // that the walk does not reach: either leaves a null link in a new face, and the destination's
  // rings are rebuilt instead.
  bool const copyRings = source->umfMode && m_destRing && !rebuildLinks;
  // New records continue the destination's index spans.
  int const faceBase = FacePropSpan(*dst);
  int const vertBase = VertPropSpan(*dst);
  try {
    for (int i = 0; i < taken; ++i) {
      DuFace* const F = ci.srcFaces.data[i];
      ci.oldFaceInds.data[i] = F->index;
      F->index = i;
      DuFace* const G =
          dst->AddNewFace(static_cast<int>(F->flags & faceFlagMask & ~fbit), faceBase + i);
      ci.newFaces.data[i] = G;
      for (int k = 0; k < 3; ++k) {
        DuVert* const V = F->vert[k];
        if (V->flags & vbit) {
          G->vert[k] = ci.newVerts.data[V->index];
          continue;
        }
        V->flags |= vbit;
        ci.oldVertInds.Add(V->index);
        V->index = ci.srcVerts.count;
        ci.srcVerts.Add(V);
        DuVert* const W = dst->AddNewVert(static_cast<int>(V->flags & vertFlagMask & ~vbit),
                                          vertBase + ci.newVerts.count);
        ci.newVerts.Add(W);
        G->vert[k] = W;
      }
    }
    if (copyRings) {
      // Each copied vertex's source ring, without the faces not copied.
      std::vector<char> seen(static_cast<size_t>(ci.srcVerts.count), 0);
      TAry<DuEFace> mapped;
      for (int i = 0; i < taken; ++i) {
        DuFace* const F = ci.srcFaces.data[i];
        for (int k = 0; k < 3; ++k) {
          int const v = F->vert[k]->index;
          if (seen[static_cast<size_t>(v)]) continue;
          seen[static_cast<size_t>(v)] = 1;
          mapped.Flush();
          DuEFace const start(F, prev3(k));
          DuEFace h = start;
          detail::WalkGuard guard;
          do {
            DuFace* const H = h.Face();
            if (H->flags & fbit) mapped.Add(DuEFace(ci.newFaces.data[H->index], h.Tag()));
            h = H->neigh[prev3(h.Tag())];
            if (!h) break;  // an open ring: the source is not in the ring form
            guard.Step(h);
          } while (h != start);
          for (int m = 0; m < mapped.count; ++m) {
            DuEFace const here = mapped.data[m];
            DuEFace const next = mapped.data[m + 1 == mapped.count ? 0 : m + 1];
            here.Face()->neigh[prev3(here.Tag())] = next;
          }
        }
      }
      m_ringsCopied = true;
      for (DuFace const* G : ci.newFaces)
        for (DuEFace const& l : G->neigh)
          if (!l) m_ringsCopied = false;
    }
  } catch (...) {
    RestoreSourceIndices();
    for (DuFace* f : ci.srcFaces) f->flags &= ~fbit;
    for (DuVert* v : ci.srcVerts) v->flags &= ~vbit;
    throw;
  }
  for (DuFace* f : ci.srcFaces) f->flags &= ~fbit;
  for (DuVert* v : ci.srcVerts) v->flags &= ~vbit;
}

void DuClusterizer::InternalCopySurfaceProperties(DuTrans* destination, DuTrans* source) {
  try {
    destination->Append(source, copyInfo);
  } catch (...) {
    RestoreSourceIndices();
    throw;
  }
  RestoreSourceIndices();
  if (!m_destRing) {
    // The manifold or the non-manifold form (FixTriang keeps umfMode): the new faces are
    // linked by pairing. The non-manifold form keeps its bow ties: its repair is the
    // orientation, which splits nothing there.
    TAry<int> split;
    int first = destination->coords.count;
    if (first < destination->GetVIndSpan()) first = destination->GetVIndSpan();
    FixTriang(destination, first, split, !destination->umfMode);
    if (split.count != 0) destination->DupVertProps(split, nullptr);
  } else if (!m_ringsCopied) {
    // The rings were not copied (or are to be rebuilt): make them from the faces.
    FixUMFTriang(destination, -1);
  }
  destination->TopologyChanged(nullptr);
}

void DuClusterizer::Copy(DuTrans* source, aryptr<DuFace*> faces, DuTrans* destination) {
  copyInfo.src = source;
  copyInfo.dst = destination;
  // A history takes its own records to head the lists: moving it after records were added
  // would pop the new ones. The manifold repair below drops it anyway; every form does now.
  if (destination->GetHistory()) destination->DeleteHistory(nullptr);
  InternalCopyTriangles(source, faces);
  if (copyInfo.numParts == 0) return;
  InternalCopySurfaceProperties(destination, source);
}

void DuClusterizer::AddFaces(DuTrans* source, PtrTAry<DuFace>& faces, DuTrans* destination) {
  if (faces.count == 0 || !source || !destination) return;
  Copy(source, faces, destination);
}

void DuClusterizer::AddObject(DuTrans* source, DuTrans* destination) {
  if (!source) return;
  PtrTAry<DuFace> faces;
  source->GetFaceList(faces, false);
  AddFaces(source, faces, destination);
}

void DuClusterizer::FinishAdding(DuTrans* destination) {
  if (!destination) return;
  destination->ShrinkTxtCoords();
  destination->ShrinkParts();
}

void DuClusterizer::ExtractClusters(DuTrans* source, PtrTAry<DuFace>& faces, TAry<int>& ends,
                                    PtrTAry<DuTrans>& out) {
  if (ends.count == 0 || !source) return;
  for (int k = 0, prev = 0; k < ends.count; prev = ends.data[k++])
    if (ends.data[k] < prev || ends.data[k] > faces.count)
      throw ErrorX("ExtractClusters: cluster ends out of order");
  copyInfo.src = source;
  int start = 0;
  for (int k = 0; k < ends.count; ++k) {
    int const e = ends.data[k];
    if (e != start) {
      DuTrans* const mesh = new DuTrans();
      try {
        out.Add(mesh);
      } catch (...) {
        delete mesh;
        throw;
      }
      Copy(source, aryptr<DuFace*>(faces.data + start, e - start), mesh);
      mesh->ShrinkTxtCoords();
      mesh->ShrinkParts();
    }
    start = e;
  }
}

}  // namespace orv
