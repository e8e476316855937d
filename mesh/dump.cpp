// Text dumps of mesh records, handles, spots and whole meshes.
#include <orv/mesh/dump.h>

#include <orv/core/manip.h>
#include <orv/mesh/navigation.h>

namespace orv {

namespace {

void Address(cstring& s, void const* p, int flags) {
  if (flags & PrintAddr) s << "[" << PrintPtr(p) << "]";
}

// The body shared by faces and handles: tag < 0 prints a face, otherwise a handle whose lists
// start at that corner.
void FaceBody(cstring& s, DuFace const* f, void const* addr, int tag, int flags) {
  if ((flags & PrintHidden) && f && (f->flags & kDuHidden)) s << "H";
  if (flags & PrintType) s << "F";
  bool const braces = (flags & (PrintVerts | PrintNeighs)) != 0;
  if (braces) s << "{";
  Address(s, addr, flags);
  if (!f) {
    s << "NULL";
  } else {
    s << f->index;
    int const c = tag < 0 ? 0 : tag;
    if (tag >= 0) s << ":" << tag;
    // A handle with tag 1 lists corners 1, 2, 0; a plain face lists 0, 1, 2.
    int const order[3] = {c, next3(c), prev3(c)};
    if (flags & PrintVerts) {
      // Dropping PrintType keeps the "V" off each vertex, since the "verts(" label already says
      // what they are.
      int const vf = flags & ~PrintType;
      s << " verts(" << PrintVert(f->vert[order[0]], vf) << " " << PrintVert(f->vert[order[1]], vf)
        << " " << PrintVert(f->vert[order[2]], vf) << ")";
    }
    if (flags & PrintNeighs) {
      // Neighbours are printed without their own vertices and neighbours. PrintEFace comes back to
      // FaceBody, so keeping PrintNeighs would send two adjacent faces printing each other without
      // end.
      int const nf = flags & ~(PrintType | PrintVerts | PrintNeighs);
      s << " neighs(" << PrintEFace(f->neigh[order[0]], nf) << ", "
        << PrintEFace(f->neigh[order[1]], nf) << ", " << PrintEFace(f->neigh[order[2]], nf) << ")";
    }
  }
  if (braces) s << "}";
}

}  // namespace

cstring& operator<<(cstring& s, PrintVert const& p) {
  if ((p.flags & PrintHidden) && p.vert && (p.vert->flags & kDuHidden)) s << "H";
  if (p.flags & PrintType) s << "V";
  Address(s, p.vert, p.flags);
  if (p.vert) {
    s << p.vert->index;
  } else {
    s << "NULL";
  }
  return s;
}

cstring& operator<<(cstring& s, PrintFace const& p) {
  FaceBody(s, p.face, p.face, -1, p.flags);
  return s;
}

cstring& operator<<(cstring& s, PrintEFace const& p) {
  // The address shown is the handle's raw bits, not the face pointer. A null handle passes -1, so
  // no tag is printed for it.
  FaceBody(s, p.handle.Face(), reinterpret_cast<void const*>(p.handle.Bits()),
           p.handle ? p.handle.Tag() : -1, p.flags);
  return s;
}

cstring& operator<<(cstring& s, PrintTriang const& p) {
  if (!p.mesh) {
    s << "NULL\n";
    return s;
  }
  s << "### begin triang: nverts:" << p.mesh->nVerts << " nfaces:" << p.mesh->nFaces << "\n";
  // Both lists are walked by their next links while the header prints the stored counts, so a
  // disagreement between them shows in the dump.
  for (DuVert const* v = p.mesh->vertList; v; v = v->next) s << PrintVert(v, p.flags) << "\n";
  for (DuFace const* f = p.mesh->faceList; f; f = f->next) s << PrintFace(f, p.flags) << "\n";
  s << "### end triang\n";
  return s;
}

cstring& operator<<(cstring& s, PrintSpot const& p) {
  if (!p.spot) {
    s << "No Spot\n";
    return s;
  }
  s << "Spot of vert " << PrintVert(p.spot.SpotVert(), PrintDefault);
  detail::WalkGuard guard;
  DuEFace h = p.spot;
  for (int i = 0;; ++i) {
    s << i << ": " << PrintEFace(h, p.flags) << "\n";
    h = h.SpotSucc();
    // The walk can end in three ways: back at the starting handle for a closed spot, at a null
    // handle for an open one, or when the guard reports a repeat. The guard is needed because
    // damaged links can form a loop that never passes the start again, which the first test alone
    // would follow forever.
    if (h == p.spot) break;
    if (!h) {
      s << "End of open spot\n";
      break;
    }
    if (guard.Repeats(h)) {
      s << "Bad spot\n";
      break;
    }
  }
  return s;
}

}  // namespace orv
