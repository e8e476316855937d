// The library's mesh aggregates: named alternative texture-coordinate sets (AltTxtCoordsSet),
// named face groups (UMF2FaceGroupsAgg) and the id holder VertexSetAgg. An aggregate is a
// reference-counted object attached to a DuTrans under an id from DuTrans::RegisterAgg; the mesh
// forwards its property edits, copies and notifications to it (see DuTransAgg in dutrans.h).
//
//   orv::UMF2FaceGroupsAgg* groups = orv::UMF2FaceGroupsAgg::GetOrCreate(&mesh);
//   orv::FaceGroup& g = *groups->groups.AddNew();
//   g.name = "windows";
//   g.faces.Ary(orv::FacePropSpan(mesh));           // one bit per face index, all clear
//   orv::SetFaceGroupBit(g, face->index, true);
//   mesh.RemapFaceProps(faces, oldIndices, nullptr); // the groups follow the renumbering
//
//   orv::AltTxtCoordsSet* alt = orv::GetOrCreateAltTxtCoords(&mesh);
//   int i = alt->Find("lightmap uv");
//
// Attaching (each kind's get-or-create): the kind's id is taken from DuTrans::RegisterAgg on the
// first use and kept for the process. An entry of the mesh at that id holding an object of the
// kind is used; otherwise a new object (count 0, empty payload) is attached with DuTrans::SetAgg,
// which takes a reference and releases what the entry held. Detaching sets the entry to null and
// releases the object; the last Release deletes it. Aggregates belong to the thread of their
// mesh; the ids are made safely on first use.
#ifndef ORV_MESH_AGGREGATES_H
#define ORV_MESH_AGGREGATES_H

#include <orv/config.h>
#include <orv/core/bits.h>
#include <orv/core/cstring.h>
#include <orv/core/tary.h>
#include <orv/core/textfuncs.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutrans.h>

namespace orv {

// The second interface of the library's aggregates: other interfaces by identifier.
class ORV_API IAggCastTo {
 public:
  // The interface with this identifier, or null; the library's aggregates answer null.
  virtual void* CastTo(_GUID const& iid) = 0;

 protected:
  IAggCastTo() = default;
  IAggCastTo(IAggCastTo const&) = default;
  IAggCastTo& operator=(IAggCastTo const&) = default;
  ~IAggCastTo() = default;
};

// ---- Alternative texture coordinates.

// One named set of texture coordinates. What the coordinates are keyed by is the host's.
struct ORV_API AltTxtCoords {
  cstring name;
  TAry<FPoint> coords;
};

// The named sets of a mesh, the payload of its aggregate. Mesh edits, copies and appends leave
// the sets as they are (the library does not know what they are keyed by), and a copy of the
// mesh has none.
class ORV_API AltTxtCoordsSet : public TAry<AltTxtCoords> {
 public:
  // The index of the first entry whose name has the same length and bytes as name; -1 when none.
  int Find(cstring const& name) const;
};

// The set held by the mesh's aggregate; null for a null mesh or when it has none.
ORV_API AltTxtCoordsSet* GetAltTxtCoords(DuTrans* mesh);
// The same, attaching a new, empty aggregate when there is none; null for a null mesh.
ORV_API AltTxtCoordsSet* GetOrCreateAltTxtCoords(DuTrans* mesh);
// Detaches the aggregate; true when there was one; false for a null mesh.
ORV_API bool RemoveAltTxtCoords(DuTrans* mesh);

// ---- Face groups.

// A named group of faces: bit i of faces is set when the face of index i belongs to it. Bits past
// the list's size read as clear.
struct ORV_API FaceGroup {
  cstring name;
  BitList faces;
};

// Whether the face of index i belongs to g (false for an i outside the list).
ORV_API bool GetFaceGroupBit(FaceGroup const& g, int i);
// Sets or clears that bit (i >= 0), growing the list with clear bits to i + 1 when it is shorter.
ORV_API void SetFaceGroupBit(FaceGroup& g, int i, bool value);

// The named face groups of a mesh. They follow the face property edits as the per-face arrays
// do: SetNumFaceProps gives every group n bits, RemapFaceProps moves the bits, and a duplicated
// face joins the groups of its source. Copies of the mesh get equal groups; appends leave them.
class ORV_API UMF2FaceGroupsAgg : public DuTransAgg, public IAggCastTo {
 public:
  TAry<FaceGroup> groups;

  // Count 0, no groups.
  UMF2FaceGroupsAgg();
  UMF2FaceGroupsAgg(UMF2FaceGroupsAgg const&) = delete;
  UMF2FaceGroupsAgg& operator=(UMF2FaceGroupsAgg const&) = delete;

  // The class's aggregate id (DuTrans::RegisterAgg on the first call).
  static int GetAggID();
  // The mesh's face groups; null for a null mesh or when it has none.
  static UMF2FaceGroupsAgg* Get(DuTrans* mesh);
  // The same, attaching a new aggregate without groups when there is none; null for a null mesh.
  static UMF2FaceGroupsAgg* GetOrCreate(DuTrans* mesh);
  // Detaches the mesh's face groups; true when there were any; false for a null mesh.
  static bool Remove(DuTrans* mesh);

  void AddRef() override;
  void Release() override;
  void* CastTo(_GUID const& iid) override;
  // In every group with bits: all bits oldIndices[i] are read first, then bit faces[i]->index is
  // set to the value read for i.
  void RemapFaceProps(aryptr<DuFace*> const& faces, aryptr<int> const& oldIndices,
                      ObjActionRecorder* rec) override;
  // Every group's bit list gets n bits (new ones clear).
  void SetNumFaceProps(int n, bool init, ObjActionRecorder* rec) override;
  // In every group with bits: bit first + i becomes bit sources[i].
  void DupFacePropsAt(int first, aryptr<int> const& sources, ObjActionRecorder* rec) override;
  // Gets or creates destination's aggregate and makes its groups equal to these (names and
  // bits).
  void Copy(DuTrans const* source, DuTrans* destination) override;
  // Unless the group array is borrowed: count x sizeof(FaceGroup) to used, capacity x
  // sizeof(FaceGroup) to allocated, one block; then every group's name and bit list.
  void AddMemUsage(double& used, double& allocated, double& blocks) const override;

 protected:
  ~UMF2FaceGroupsAgg() override;

 private:
  int m_refs;
};

// ---- Vertex sets.

// The id holder of the host's vertex-set aggregates.
class ORV_API VertexSetAgg {
 public:
  // The class's aggregate id (DuTrans::RegisterAgg on the first call).
  static int GetAggID();
};

}  // namespace orv

#endif  // ORV_MESH_AGGREGATES_H
