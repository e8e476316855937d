// DuTriangCopyInfo, the record of one copy of faces from a source mesh into a destination mesh,
// and AppendCopiedProps, the rule by which the attribute arrays of the copied records follow them.
//
// The copier (the face clusterizer) fills the record while it copies triangles; the mesh object's
// Append and the layers' Append read it to carry the attribute arrays over:
//
//   orv::DuTriangCopyInfo info;      // empty, identity transform
//   ... the copier fills src, dst, srcFaces, newFaces, srcVerts, newVerts, oldFaceInds, ...
//   orv::AppendCopiedProps(dstColors, srcColors, orv::VertPropSpan(*info.dst), grey,
//                          info.newVerts, info.oldVertInds);
//
// While a copy is under way (between the triangle copy and the end of the attribute copy) every
// source face in srcFaces carries its position in srcFaces as its index, and every source vertex
// in srcVerts its position in srcVerts; the true indices are in oldFaceInds and oldVertInds. The
// copier gives the source records their true indices back from those arrays on every path,
// exceptions included.
#ifndef ORV_MESH_COPYINFO_H
#define ORV_MESH_COPYINFO_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/rotation.h>
#include <orv/mesh/records.h>

namespace orv {

class DuTriang;

struct ORV_API DuTriangCopyInfo {
  DuTriang* src;             // source mesh
  DuTriang* dst;             // destination mesh
  TAry<int> partFaceCounts;  // by source part index: the copied faces of that part
  int numParts;              // source parts with at least one copied face
  PtrTAry<DuFace> srcFaces;  // the copied source faces, grouped by part in ascending part index
  PtrTAry<DuFace> newFaces;  // entry i: the destination face made for srcFaces[i]
  PtrTAry<DuVert> srcVerts;  // the source vertices of the copied faces, in order of first use
  PtrTAry<DuVert> newVerts;  // entry j: the destination vertex made for srcVerts[j]
  TAry<int> oldVertInds;     // entry j: the own index of srcVerts[j]
  TAry<int> oldFaceInds;     // entry i: the own index of srcFaces[i]
  CTransform xform;          // source-to-destination transform of the coordinates

  // Null meshes, empty arrays, numParts 0, xform the identity.
  DuTriangCopyInfo() : src(nullptr), dst(nullptr), numParts(0) {}
};

// Extends an attribute array of the destination (dst, keyed by record index) over the copied
// records, from the source array src (keyed by the records' own indices):
//   - both empty: nothing (the property stays absent);
//   - src empty, dst not: dst is cut or grown to n entries, new entries dflt;
//   - src not empty: dst is grown or cut to n entries (entries it lacked get dflt), then entry
//     [index of newRecs[k]] := src[oldInds[k]] for each copied record k.
// n is the destination's index span after the copy (FacePropSpan or VertPropSpan). Records with
// a negative index or one of n or more are left out, and a former index outside src gives dflt,
// so inconsistent input never reaches outside either array. src may be dst itself.
template <class T, class R>
void AppendCopiedProps(TAry<T>& dst, TAry<T> const& src, int n, T const& dflt,
                       PtrTAry<R> const& newRecs, TAry<int> const& oldInds) {
  if (src.count == 0 && dst.count == 0) return;
  if (&src == &dst) {
    TAry<T> const copy(src);
    AppendCopiedProps(dst, copy, n, dflt, newRecs, oldInds);
    return;
  }
  if (n < 0) n = 0;
  int const had = dst.count < n ? dst.count : n;
  if (dst.count != n) dst.SetSize(n);
  for (int i = had; i < n; ++i) dst.data[i] = dflt;
  if (src.count == 0) return;
  int const copied = newRecs.count < oldInds.count ? newRecs.count : oldInds.count;
  for (int k = 0; k < copied; ++k) {
    int const at = newRecs.data[k]->index;
    if (at < 0 || at >= n) continue;
    int const from = oldInds.data[k];
    dst.data[at] = (from >= 0 && from < src.count) ? src.data[from] : dflt;
  }
}

}  // namespace orv

#endif  // ORV_MESH_COPYINFO_H
