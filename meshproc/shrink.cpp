// DuShrink: renumbering the visible faces and used vertices in creation order, deleting unused
// vertices and moving every property array along.
#include <orv/meshproc/shrink.h>

#include <orv/mesh/history.h>
#include <orv/mesh/propspan.h>

namespace orv {

DuShrink::DuShrink() : numDroppedVerts(0) {}

DuShrink::DuShrink(DuTrans* mesh) : numDroppedVerts(0) { (*this)(mesh); }

DuShrink::DuShrink(DuShrink const& other) = default;

DuShrink& DuShrink::operator=(DuShrink const& other) = default;

DuShrink::~DuShrink() = default;

void DuShrink::operator()(DuTrans* mesh) {
  numDroppedVerts = 0;
  oldVertInds.Flush();
  oldFaceInds.Flush();
  verts.Flush();
  faces.Flush();
  if (!mesh || !mesh->IsTriang()) return;
  if (VirtHistory const* h = mesh->GetHistory())
    if (h->GetPos() < h->GetMaxPos()) return;

  int const oldVSpan = VertPropSpan(*mesh);
  int const oldFSpan = FacePropSpan(*mesh);
  // Bit 0: not yet met by a visible face; bit 1: to be renumbered.
  TempVertFlag mark(mesh, 2);
  uint32_t const unmet = static_cast<uint32_t>(mark.mask) & ~(static_cast<uint32_t>(mark.mask) - 1);
  uint32_t const renumber = static_cast<uint32_t>(mark.mask) & ~unmet;

  // Faces: the k-th visible face from the head gets nf - 1 - k; hidden faces -1.
  int nf = 0;
  for (DuFace const* f = mesh->faceList; f; f = f->next)
    if (!(f->flags & kDuHidden)) ++nf;
  faces.SetSize(nf);
  oldFaceInds.SetSize(nf);
  bool facesChanged = false, sourceless = false;
  {
    int k = 0;
    for (DuFace* f = mesh->faceList; f; f = f->next) {
      if (f->flags & kDuHidden) {
        f->index = -1;
        continue;
      }
      int const ni = nf - 1 - k++;
      oldFaceInds.data[ni] = f->index;
      faces.data[ni] = f;
      if (f->index != ni) facesChanged = true;
      if (f->index < 0) sourceless = true;
      f->index = ni;
    }
  }

  // Vertices: those a visible face uses stay (renumbered when their index is not negative);
  // those only hidden faces use stay with the index -1; the others are deleted (hidden ones
  // kept, index -1).
  for (DuVert* v = mesh->vertList; v; v = v->next) v->flags |= unmet;
  int nv = 0;
  for (int i = 0; i < nf; ++i)
    for (DuVert* v : faces.data[i]->vert)
      if (v->flags & unmet) {
        v->flags &= ~unmet;
        if (v->index >= 0) v->flags |= renumber, ++nv;
      }
  for (DuFace* f = mesh->faceList; f; f = f->next)
    if (f->flags & kDuHidden)
      for (DuVert* v : f->vert)
        if (v->flags & unmet) v->flags &= ~unmet, v->index = -1;
  bool vertsChanged = false;
  verts.SetSize(nv);
  oldVertInds.SetSize(nv);
  {
    int k = 0;
    for (DuVert* v = mesh->vertList; v; v = v->next) {
      if ((v->flags & unmet) && (v->flags & kDuHidden)) {
        v->flags &= ~unmet;
        v->index = -1;
      }
      if (!(v->flags & renumber)) continue;
      v->flags &= ~renumber;
      int const ni = nv - 1 - k++;
      oldVertInds.data[ni] = v->index;
      verts.data[ni] = v;
      if (v->index != ni) vertsChanged = true;
      v->index = ni;
    }
  }
  int const before = mesh->nVerts;
  mesh->ExpungeVerts(static_cast<int>(unmet), DuTriang::kExpungeDelete, nullptr, nullptr);
  numDroppedVerts = before - mesh->nVerts;
  if (numDroppedVerts != 0) mesh->bboxValid = false;

  // Every array first covers the old indices, so that each renumbered record has an entry.
  if (vertsChanged) {
    mesh->SetNumVertProps(oldVSpan, true, nullptr);
    mesh->RemapVertProps(verts, oldVertInds, nullptr);
  }
  if (mesh->coords.count != nv) mesh->SetNumVertProps(nv, false, nullptr);
  if (facesChanged) {
    // A face without a source takes the default entry appended at the end.
    int const dflt = oldFSpan > nf ? oldFSpan : nf;
    mesh->SetNumFaceProps(dflt, true, nullptr);
    if (sourceless) mesh->SetNumFaceProps(dflt + 1, true, nullptr);
    TAry<int> from(oldFaceInds);
    if (sourceless)
      for (int& i : from)
        if (i < 0) i = dflt;
    mesh->RemapFaceProps(faces, from, nullptr);
  }
  mesh->SetNumFaceProps(nf, false, nullptr);
  mesh->ShrinkParts();
  mesh->ShrinkTxtCoords();
}

}  // namespace orv
