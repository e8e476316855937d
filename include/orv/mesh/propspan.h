// The length an attribute array of a mesh needs. Attribute arrays are keyed by the DuVert or
// DuFace index, and indices need not be dense: a builder that skips bad triples leaves gaps, a
// history below its finest position keeps the indices of the full mesh, and auxiliary records
// (Steiner points, faces of point insertion) carry negative indices, which no array covers.
//
//   orv::TAry<orv::FVector> faceNormals;
//   faceNormals.SetSize(orv::FacePropSpan(mesh));     // room for every face index in use
//   for (orv::DuFace* f = mesh.faceList; f; f = f->next)
//     if (f->index >= 0) faceNormals[f->index] = ...;
#ifndef ORV_MESH_PROPSPAN_H
#define ORV_MESH_PROPSPAN_H

#include <orv/config.h>
#include <orv/mesh/dutriang.h>

namespace orv {

// The largest face index of the face list + 1, and with a history at least the history's finest
// face count (GetMaxFaces), so that the faces it can bring back are covered; 0 for an empty
// mesh. dense (when given) tells whether the listed faces cover the span exactly: no history and
// as many listed faces with a non-negative index as the span, so that one pass over the list
// writes every entry (the indices being distinct, as in every sound mesh).
ORV_API int FacePropSpan(DuTriang const& mesh, bool* dense = nullptr);
// The same for vertices (GetMaxVerts with a history).
ORV_API int VertPropSpan(DuTriang const& mesh, bool* dense = nullptr);

}  // namespace orv

#endif  // ORV_MESH_PROPSPAN_H
