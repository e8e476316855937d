// Texture assignment: giving parts of a mesh object their textures while keeping the texture
// coordinates consistent with them, the search for an equal texture among meshes, the grouping
// of a mesh's faces by part, the library's body of IProjMapping::ComputeTxtCoords, and Wedges,
// the grouping of face corners by normal index.
//
//   orv::AssignTexture(&mesh, 1, texture);       // part 1 textured; its faces get coordinates
//   orv::AssignToPartAndMap(&mesh, faces, 1);    // move faces to part 1, recompute its mapping
//   if (!orv::AreTcIdxPerPart(&mesh)) orv::MakeTcIdxPerPart(&mesh);
//   orv::refptr<orv::TxtInfo> light = orv::FindOrCreateDiffuseEnvmap(meshes);
//
// The central rule is per-part texture coordinates: a texture coordinate (an entry of tcs) is
// used by faces of one textured part only, since two parts carry different images and a vertex
// on their border needs one coordinate for each. Faces of untextured parts hold the triple
// (-1, -1, -1). A part whose mapping answers PerVertexMappingIID gets one coordinate per
// (vertex, part); other parts keep the distinct coordinates of one vertex distinct.
//
// Every assignment function does nothing for a null mesh, a part index outside the parts, or a
// mesh that has a history, unless its comment says otherwise. Coordinate indices outside tcs
// (the -1 of a face that has no coordinate) are never read or written through: where a
// coordinate is needed, such a corner gets a new one at (0, 0). Allocation failures throw
// MemErrorX; nothing else is reported.
#ifndef ORV_MESH_TEXASSIGN_H
#define ORV_MESH_TEXASSIGN_H

#include <orv/config.h>
#include <orv/core/refptr.h>
#include <orv/core/tary.h>
#include <orv/core/textfuncs.h>
#include <orv/imaging/txtinfo.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/records.h>

namespace orv {

// The interface identifier that a part's mapping answers (IProjMapping::CastTo not null) when it
// computes coordinates from vertex positions alone, so that a part needs one texture coordinate
// per vertex: {6f1c2a47-3b9e-4d15-9a4e-527c0d81e326}.
extern ORV_API _GUID const PerVertexMappingIID;

// The faces of a mesh grouped by part (ObjParts::qGetParts), refreshed on demand. Virtual
// operations in this order.
class ORV_API PartFaceGroups {
 public:
  // ---- Fields, in this order.
  DuTrans* mesh;          // the mesh grouped; null at construction
  PtrTAry<DuFace> faces;  // the faces, part by part
  TAry<int> ends;         // one past the last position of each part in faces
  bool current;           // faces and ends match mesh and skipMask
  int skipMask;           // faces with one of these flag bits are left out

  // No mesh, empty arrays, stale.
  PartFaceGroups();
  PartFaceGroups(PartFaceGroups const&) = delete;
  PartFaceGroups& operator=(PartFaceGroups const&) = delete;

  // When m or mask differs from the current ones, stores them and marks the grouping stale.
  virtual void Set(DuTrans* m, int mask);
  // When stale or forced: faces gets room for the mesh's face count and ends one entry per part,
  // and both are filled by qGetParts under skipMask; then current. Without a mesh both become
  // empty.
  virtual void Update(bool force);
  // The number of groups (parts) of the last Update.
  virtual int GetGroupCount() const;
  // The id of group i: i.
  virtual int GetGroupId(int i) const;
  // The faces of part i (positions ends[i - 1] to ends[i] - 1, from 0 for part 0); an empty view
  // for an i outside the groups.
  virtual aryptr<DuFace*> GetGroup(int i) const;
  virtual ~PartFaceGroups();
};

// The corners of a mesh grouped by normal index.
struct ORV_API Wedges {
  struct Run {
    DuEFace* first;  // the first corner of the run, in corners
    int count;       // its length
  };
  TAry<DuEFace> corners;  // every corner, sorted by normal index
  TAry<Run> runs;         // one per normal index in use, in ascending index order

  // corners becomes every corner (F, k) of every face of the face list whose index is not
  // negative, sorted by its normal index normIdx[F index][k] (the order within one index is not
  // fixed); runs becomes one {first, count} per maximal run of equal indices. Both are rebuilt
  // from empty, so the runs always point into the current corners. A mesh without faces gives
  // no runs. Throws ErrorX "Wedges::ComputeWedges: face without normal index triple" (nothing
  // changed) when a listed face's index lies outside normIdx: the mesh must be in the per-corner
  // normal mode (ComputeNorms with a crease angle or smoothing ids).
  void ComputeWedges(DuTrans* mesh);
};

// ---- Texture assignment.

// With t null: RemoveTexture. Otherwise part gets t (ObjPart::SetTexture); when it had a
// texture already, nothing more happens. When it had none: per-vertex coordinates become
// per-corner ones (MakeTxtCoordsPerCorner), keeping the coordinates the part's faces had; when
// the mesh then has no index triples, tcIdx gets (-1, -1, -1) for every face index, one
// coordinate (0, 0) is appended to tcs and every face of the part gets the triple (k, k, k) of
// it. Finally the per-part rebuild runs: every vertex of a textured part gets its own
// coordinates in that part. For example the first texture of part 1 of a two-part mesh without
// coordinates gives every vertex of part 1 one coordinate (0, 0), shared by its corners in part
// 1, and the faces of part 0 (-1, -1, -1).
ORV_API void AssignTexture(DuTrans* mesh, int part, TxtInfo* t);
// AssignTexture, then, when the part has a mapping and a texture (with or without a history),
// the mapping's ComputeTxtCoords(mesh, part, null).
ORV_API void AssignTextureAndRemap(DuTrans* mesh, int part, TxtInfo* t);
// Nothing when the part has no texture. Otherwise ObjPart::SetTexture(null), which also deletes
// the part's mapping. When no part has a texture any more, tcs and tcIdx are freed. Else, with
// index triples, the coordinates are compacted: a new array in first-use order over the face
// list, the textured faces' triples renumbered into it, the untextured ones (-1, -1, -1).
// Per-vertex coordinates are left as they are.
ORV_API void RemoveTexture(DuTrans* mesh, int part);

// True when no coordinate index is used by faces of two different textured parts (faces of
// untextured parts do not count); true for a null mesh, a mesh without texture coordinates and
// one with fewer than two parts; false for per-vertex coordinates (with two or more parts). A
// mesh with a history is looked at in its finest state.
ORV_API bool AreTcIdxPerPart(DuTrans* mesh);
// The same for every mesh in order: results (when not null) is emptied and receives one answer
// per mesh; the result is true when every answer is. Without results the loop stops at the first
// false.
ORV_API bool AreTcIdxPerPart(aryptr<DuTrans*> meshes, TAry<bool>* results);
// Makes the coordinates per part (nothing for a null mesh). With index triples: every face of a
// textured part gets a new coordinate per (old coordinate, part) pair, copied from the old one
// (a corner without one keeps -1); faces of untextured parts get (-1, -1, -1); the new array,
// with capacity equal to its length, replaces tcs. With per-vertex coordinates:
// MakeTxtCoordsPerCorner. A mesh with a history is converted in its finest state, so that the
// faces it holds keep valid triples; it is then moved back.
ORV_API void MakeTcIdxPerPart(DuTrans* mesh);
// Moves the listed faces to part (each face whose part is another gets the part id; partIds is
// made for every face first when it is missing). When at least one face moved and the part has
// a texture: with index triples the per-part rebuild runs over the other faces, and each moved
// face gets, per corner, the coordinate of its (vertex, part), a new one at (0, 0) when there is
// none yet; with per-vertex coordinates, the rebuild runs when the per-part rule is broken.
// Then, whether or not a face moved, the mapping that part had on entry (when it had one) runs
// ComputeTxtCoords(mesh, part, null). Null entries of faces are skipped.
ORV_API void AssignToPartAndMap(DuTrans* mesh, aryptr<DuFace*> faces, int part);

// ---- Texture search.

// Null for a null t. Otherwise the texture of that type (ObjPart::GetTxt) of the first part,
// over the meshes in order (null entries skipped) and their parts in order, for which
// TexturesAreEqualQ(that texture, t, tolerance) holds; t itself (a new reference) when none does.
ORV_API refptr<TxtInfo> FindSimilarImage(aryptr<DuTrans*> meshes, TxtInfo* t, int tolerance,
                                         TextureType type);
// FindSimilarImage with the shared "[Diffuse]" map (GetOrCreateDiffuseEnvmap), tolerance 10,
// among the lightmaps.
ORV_API refptr<TxtInfo> FindOrCreateDiffuseEnvmap(aryptr<DuTrans*> meshes);
// FindSimilarImage with the shared "[NoLight]" map (GetOrCreateNoLightEnvmap), tolerance 3, among
// the lightmaps.
ORV_API refptr<TxtInfo> FindOrCreateNoLightEnvmap(aryptr<DuTrans*> meshes);

// IProjMapping::ComputeTxtCoords(mesh, part, done) has a body in the library, which a mapping's
// override may call by its qualified name: the done set is done when its size equals the
// coordinate count, else a new cleared one; for each face of the face list in part (its
// GetFacePart), its three coordinate indices (its tcIdx triple, or its vertex indices with
// per-vertex coordinates) that are valid indices of tcs and not yet done enter the set and get
// Project(the corner vertex's position). Indices outside tcs (-1) and corners whose vertex has
// no position are skipped.

}  // namespace orv

#endif  // ORV_MESH_TEXASSIGN_H
