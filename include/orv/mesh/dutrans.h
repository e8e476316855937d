// DuTrans, the full mesh object of the library: a DuTriang (face and vertex records with links,
// an optional multi-resolution history) that also carries every per-vertex and per-face
// attribute in its layers, the object transform, cached triangle strips, a string property map,
// kind flags, colours, line segments and attached aggregates. Beside it: the DuTransAgg
// interface of aggregates, the VRVert corner record of renderers, PropDupInfo, and the two edits
// SplitEdgeFace and DupFace.
//
//   orv::DuTrans mesh;                                  // empty, ring (UMF) link form
//   for (orv::FVector const& p : points) mesh.coords.Add(p);
//   mesh.AddFaces(triples);                             // links the faces over the coordinates
//   mesh.SetName("bunny");
//   mesh.MakeManifold();                                // borders as null links
//   mesh.ComputeNorms(false);
//   orv::VRVert v[3];
//   mesh.GetFace(mesh.faceList, v[0], v[1], v[2], 2);   // positions and normals of a face
//
// Layers (bases, in this order): DuTriang, ObjCoords (coords, bounding box), ObjParts (parts,
// part ids, texture coordinates), ObjNorms (normals), ObjXForm (the placement), ObjStrips (the
// strips). Arrays are keyed by the DuVert or DuFace index, and their length is the index span of
// the mesh (largest index + 1; with a history its finest counts): indices need not be dense, and
// negative indices (auxiliary records) have no entry. An empty optional array means that the
// property is absent; every property edit keeps it empty.
//
// Keeping the arrays in step: whoever adds, removes or renumbers records calls the property
// edits (SetNumVertProps, SetNumFaceProps, DupVertProps, DupFaceProps, RemapVertProps,
// RemapFaceProps), and then one notification: GeometryChanged after moving vertices,
// TopologyChanged after changing links or the set of faces, OnResolutionChanged after moving the
// history. The notifications clear the cached box, normals, face normals and strips and are
// forwarded to the aggregates.
//
// Names defined in several layers are declared here once with the meaning of the mesh object:
// Flush, Compact, AddMemUsage, ApplyXForm, Append, Swap, GetAllNorms and DeleteHistory (which
// also cuts the property arrays). The free functions of the link forms and repairs take the
// DuTriang part and know nothing of the arrays: use the members of this class to convert forms.
//
// A mesh belongs to one thread at a time; RegisterAgg alone is safe from any thread.
#ifndef ORV_MESH_DUTRANS_H
#define ORV_MESH_DUTRANS_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/qflags.h>
#include <orv/core/strmap.h>
#include <orv/core/tary.h>
#include <orv/core/textfuncs.h>
#include <orv/geometry/color.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/coords.h>
#include <orv/mesh/copyinfo.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/normals.h>
#include <orv/mesh/parts.h>
#include <orv/mesh/strips.h>
#include <orv/mesh/undo.h>

#include <cstdint>

namespace orv {

class DuTrans;

// The barycentric source of a new vertex's properties: the sum of weight[k] x the properties of
// vertex index vert[k].
struct PropDupInfo {
  int vert[3];
  float weight[3];
};

// The corner record filled by DuTrans::GetVert and GetFace.
struct VRVert {
  FVector normal;
  FPoint tc;
  FColor color;
  FVector pos;
  int index;
};

// Mask bits of GetVert and GetFace.
enum VRVertMask : int {
  VRVertTxtCoord = 1,  // the texture coordinate
  VRVertNormal = 2,    // the normal
  VRVertColor = 4,     // the colour
  VRVertIndex = 32,    // the vertex index instead of the position
};

// Property families present in a mesh, counted and dropped selectively by whole-mesh operations.
enum _PropMaskEnum : uint32_t {
  PropMaskNone = 0,
  PropMaskHistory = 1,    // a history is present
  PropMaskTcIdx = 2,      // per-corner texture-coordinate index triples are present
  PropMaskNormIdx = 4,    // per-corner normal index triples are present
  PropMaskTextures = 8,   // parts with a texture
  PropMaskMaterials = 16  // parts with any material field set
};
using PropMask = QFlags<_PropMaskEnum, uint32_t>;

// Kind flags of a mesh object (bits of GetFlags); the other bits belong to the caller.
constexpr int kDuTransPointSet = 0x400;
constexpr int kDuTransLineSet = 0x800;
constexpr int kDuTransLineSegs = 0x1000;  // with kDuTransLineSet: separate segments
constexpr int kDuTransWireframe = 0x20000;
constexpr int kDuTransDblSided = 0x80000;
constexpr int kDuTransKindBits = kDuTransPointSet | kDuTransLineSet | kDuTransLineSegs;

// An aggregate: a reference-counted object attached to a mesh under an id from
// DuTrans::RegisterAgg, to which the mesh forwards its property edits, copies and notifications.
// Operations in this order; every one but AddRef and Release does nothing unless overridden.
class ORV_API DuTransAgg {
 public:
  virtual void AddRef() = 0;
  // Destroys the object when the count reaches zero.
  virtual void Release() = 0;
  virtual void RemapVertProps(aryptr<DuVert*> const& vertices, aryptr<int> const& oldIndices,
                              ObjActionRecorder* rec);
  virtual void RemapFaceProps(aryptr<DuFace*> const& faces, aryptr<int> const& oldIndices,
                              ObjActionRecorder* rec);
  virtual void SetNumVertProps(int n, bool init, ObjActionRecorder* rec);
  virtual void SetNumFaceProps(int n, bool init, ObjActionRecorder* rec);
  virtual void DupVertProps(aryptr<PropDupInfo> const& infos, ObjActionRecorder* rec);
  virtual void DupVertProps(aryptr<int> const& sources, ObjActionRecorder* rec);
  virtual void DupFaceProps(aryptr<int> const& sources, ObjActionRecorder* rec);
  // Called on the source's aggregate after the faces recorded in info were copied from source
  // into destination. It attaches whatever destination needs.
  virtual void Append(DuTriangCopyInfo& info, DuTrans const* source, DuTrans* destination);
  // Called on the source's aggregate by the copy constructor and assignment of the mesh; it
  // attaches whatever destination needs (nothing is attached otherwise).
  virtual void Copy(DuTrans const* source, DuTrans* destination);
  // Called on destination's aggregate by Append when source has none of that id.
  virtual void AppendWithoutSource(DuTriangCopyInfo& info, DuTrans const* source,
                                   DuTrans* destination);
  virtual void AddMemUsage(double& used, double& allocated, double& blocks) const;
  virtual void ApplyXForm(DuTrans* mesh, CTransform const& t);
  virtual void OnResolutionChanged(DuTrans* mesh);
  virtual void TopologyChanged(DuTrans* mesh, ObjActionRecorder* rec);
  virtual void GeometryChanged(DuTrans* mesh);
  // nameAndText[0] and [1], both empty on entry: the aggregate's name and its report.
  virtual void Report(cstring* nameAndText);
  // The duplications as the mesh forwards them, with first, the index the first new entry takes
  // (new entry i gets the index first + i). Each calls the form above without first, so that an
  // aggregate that needs no indices overrides those alone.
  virtual void DupVertPropsAt(int first, aryptr<int> const& sources, ObjActionRecorder* rec);
  virtual void DupVertPropsAt(int first, aryptr<PropDupInfo> const& infos, ObjActionRecorder* rec);
  virtual void DupFacePropsAt(int first, aryptr<int> const& sources, ObjActionRecorder* rec);

 protected:
  DuTransAgg() = default;
  DuTransAgg(DuTransAgg const&) = default;
  DuTransAgg& operator=(DuTransAgg const&) = default;
  virtual ~DuTransAgg();
};

// The placement of a mesh object: scale 1, identity rotation, zero translation at construction.
class ORV_API ObjXForm {
 public:
  CTransform xform;

  ObjXForm() = default;
  ObjXForm(ObjXForm const&) = default;
  ObjXForm& operator=(ObjXForm const&) = default;

  // Copies t.
  virtual void SetXForm(CTransform const& t);

 protected:
  ~ObjXForm() = default;
};

class ORV_API DuTrans : public DuTriang,
                        public ObjCoords,
                        public ObjParts,
                        public ObjNorms,
                        public ObjXForm,
                        public ObjStrips {
 public:
  // ---- Own fields, in this order.
  PtrTAry<DuTransAgg> aggs;    // by aggregate id; null = none; one reference held on each
  StrMap<cstring> properties;  // free key/value strings (case-sensitive keys); "name": the name
  int kindFlags;               // see the kind flags above
  TAry<FVector> vertColors;    // r, g, b per vertex index; empty = none
  TAry<FVector> faceColors;    // r, g, b per face index; empty = none
  TAry<int> lineSegs;          // vertex indices of a line-segment set, as the simp files hold them

  // ---- Construction and copying.

  // An empty mesh in the ring (UMF) link form: no history, the layers' defaults (one default
  // part, crease 60, tolerance 0.5), the unit transform, no strips, aggregates or properties,
  // kind flags 0, no colours or line segments.
  DuTrans();
  // A deep copy: records and history (DuTriang::Set), the coordinate, part and normal layers,
  // the transform, properties, kind flags, colours and line segments; no strips. Every
  // aggregate of src is then asked to Copy itself into the new mesh, in id order. MemErrorX
  // when out of memory (src unchanged).
  DuTrans(DuTrans const& src);
  // The same over this mesh (strips invalid, stripifier deleted): the own aggregates are
  // released and src's aggregates Copy themselves in. Assigning a mesh to itself changes
  // nothing.
  DuTrans& operator=(DuTrans const& src);
  // Releases every aggregate, then the layers and the records go.
  ~DuTrans() override;
  // Comparing meshes is not defined (the normal layer's comparison would compare normals only).
  bool operator==(DuTrans const&) const = delete;
  bool operator!=(DuTrans const&) const = delete;

  // This object for the identifier of GetIID (compared by address or by its 16 bytes), else null.
  void* CastTo(_GUID const& iid) override;
  // The identifier of the mesh-object interface.
  static _GUID const& GetIID();
  // The attribute-testing stripifier (DuStripifier(DuTrans*)) over this mesh.
  DuStripifier* CreateStripifier() override;

  // Exchanges the complete contents of the two meshes (records, pools, history, layers, strips,
  // own fields) and rewires every inner pointer: the layers', the history's mesh and the
  // stripifier's. Undo records of either mesh are invalid afterwards.
  void Swap(DuTrans& other) noexcept;
  // Points the layers at this object: the strip layer's and normal layer's mesh pointers and the
  // part layer's owner at this mesh, the normal layer's coordinates at its coordinate layer.
  void FixPointers() noexcept;
  // Empties the records (DuTriang::Flush, which deletes an owned history), the part layer and
  // the coordinates (a borrowed buffer is dropped); box, normals, face normals and strips become
  // invalid. Colours, normal arrays, properties, flags and aggregates stay.
  void Flush();
  // Shrinks to their counts: the property map's buckets, the history, normals, smoothing ids and
  // normal triples, the part layer, the coordinates, vertex colours, line segments, face colours.
  void Compact();
  // Adds the property map, the records, the coordinates, the part layer, the normals, one
  // stripifier, the colours and line segments (count x element size used, capacity x element
  // size allocated, one block each, for arrays holding a block of their own), then every
  // aggregate's figures. Face normals, normal triples and smoothing ids are not counted.
  void AddMemUsage(double& used, double& allocated, double& blocks) const;

  // ---- Name, properties, kind.

  StrMap<cstring>& GetProperties() { return properties; }
  StrMap<cstring> const& GetProperties() const { return properties; }
  // The value of "name"; empty when there is none.
  cstring GetName() const;
  // Sets "name" (added or replaced).
  void SetName(cstring const& name);

  int GetFlags() const { return kindFlags; }
  void SetFlags(int f) { kindFlags = f; }
  bool IsTriang() const { return (kindFlags & kDuTransKindBits) == 0; }
  bool IsPointSet() const { return (kindFlags & kDuTransPointSet) != 0; }
  bool IsLineSet() const { return (kindFlags & kDuTransLineSet) != 0; }
  bool IsLineSegs() const {
    return (kindFlags & (kDuTransLineSet | kDuTransLineSegs)) ==
           (kDuTransLineSet | kDuTransLineSegs);
  }
  bool IsWireframe() const { return (kindFlags & kDuTransWireframe) != 0; }
  bool IsDblSided() const { return (kindFlags & kDuTransDblSided) != 0; }
  // Sets 0x400, clears 0x800 and 0x1000.
  void MakePointSet() { kindFlags = (kindFlags & ~kDuTransKindBits) | kDuTransPointSet; }
  // Sets 0x800, clears 0x400 and 0x1000.
  void MakeLineSet() { kindFlags = (kindFlags & ~kDuTransKindBits) | kDuTransLineSet; }
  // Sets 0x800 and 0x1000, clears 0x400.
  void MakeLineSegSet() {
    kindFlags = (kindFlags & ~kDuTransKindBits) | kDuTransLineSet | kDuTransLineSegs;
  }
  void MakeWireframe(bool on) {
    kindFlags = on ? (kindFlags | kDuTransWireframe) : (kindFlags & ~kDuTransWireframe);
  }
  void MakeDblSided(bool on) {
    kindFlags = on ? (kindFlags | kDuTransDblSided) : (kindFlags & ~kDuTransDblSided);
  }
  bool HasVertColorsQ() const { return vertColors.count != 0; }
  bool HasFaceColorsQ() const { return faceColors.count != 0; }
  TAry<int>& GetLineSegs() { return lineSegs; }

  // ---- Topology.

  // Builds faces from index triples over the vertices 0 .. coordinate count - 1 (triples naming
  // other indices, or one index twice, are skipped; their positions stay unused). In the ring
  // form the ring builder runs (ToUMFTriang); otherwise the manifold builder (ToTriang), whose
  // bow-tie splits get copies of the properties of the vertices they were split from
  // (DupVertProps). On a mesh that has faces already, the new faces take indices after the
  // existing face span (a triple at position i gets the index span + i), so no index collides;
  // they share the vertex records of the existing faces (one record per vertex index) and the
  // links are paired across old and new faces (FixUMFTriang; in the manifold form then as
  // MakeManifold). Drops the history first when there is one. Ends with TopologyChanged.
  void AddFaces(aryptr<IVector> triangles);
  // Only in the ring form: drops the history, leaves the ring form, repairs the links
  // (FixTriang over the coordinate count) and gives the vertices it splits copies of their
  // properties; strips invalid.
  void MakeManifold();
  // Only when not in the ring form: drops the history and converts to the ring form
  // (ConvertNonManifoldToUMF).
  void MakeUMF();
  // Nothing without a history. Without rec: the history is deleted (the records it held out of
  // the mesh go with it), then the property arrays are cut to the index span of the records that
  // remain (SetNumVertProps, SetNumFaceProps). With rec: a HistorySwapAction moves the history
  // into the record, and the cuts are recorded as well; undoing the records gives everything
  // back.
  void DeleteHistory(ObjActionRecorder* rec = nullptr);

  // ---- Transform.

  // Transforms the coordinates (box invalid), rotates valid normals and face normals, and passes
  // t to the history, the parts' mappings and every aggregate. The object transform stays.
  void ApplyXForm(CTransform const& t);
  // When the object transform is not the unit: ApplyXForm with it, then the unit transform.
  void MergeXForm();
  // The face-normal pointers of the normal layer, then the history's.
  void GetAllNorms(TAry<FVector*>& out);

  // ---- Notifications.

  // Box, normals and face normals invalid; then every aggregate's GeometryChanged.
  void GeometryChanged();
  // Normals, face normals and strips invalid; then every aggregate's TopologyChanged.
  void TopologyChanged(ObjActionRecorder* rec);
  // Strips invalid; with a history also the normals, and the face normals unless the history
  // keeps its own; then every aggregate's OnResolutionChanged.
  void OnResolutionChanged();

  // ---- Appending.

  // After the faces and vertices of src were copied into this mesh and recorded in info (by the
  // face copier): kind flags become those both objects share (wireframe and double-sided; the
  // kind bits when they are equal in both), colours follow the copied records (new entries 0.8
  // grey), info.xform becomes this transform's inverse composed with src's, the coordinates of
  // the copied vertices are set (mapped by info.xform; a valid box is widened), the part and
  // normal layers append theirs, strips invalid, and the aggregates append theirs (src's
  // Append, or this mesh's AppendWithoutSource where src has none). Arrays are sized by the
  // index span of this mesh.
  void Append(DuTrans const* src, DuTriangCopyInfo& info);

  // ---- Queries for renderers.

  // The colours of f's three vertices with vertex colours, else f's face colour three times.
  // A missing entry gives (0.8, 0.8, 0.8).
  void GetColors(DuFace const* f, FVector& c0, FVector& c1, FVector& c2) const;
  // For each corner, by mask bits (VRVertMask): 32 the vertex index, else the position; 4 the
  // colour (alpha 1); 1 the texture coordinate (through f's triple when triples exist, else by
  // vertex index); 2 the normal (through f's normal triple, else per vertex, else the face
  // normal). An entry that does not exist gives zeros (colours 0.8 grey).
  void GetFace(DuFace const* f, VRVert& v0, VRVert& v1, VRVert& v2, int mask) const;
  // The same for the corner handle e.
  void GetVert(DuEFace e, VRVert& v, int mask) const;

  // ---- Aggregates.

  // A new aggregate id: 1, 2, 3, ... in order of calls, process-wide (atomic).
  static int RegisterAgg();
  // The aggregate attached under id; null when none.
  DuTransAgg* GetAgg(int id) const { return id >= 0 && id < aggs.count ? aggs.data[id] : nullptr; }
  // Attaches a under id (the array grows with null entries; a reference is taken on a and the
  // former aggregate released); a null a detaches. Throws ErrorX "DuTrans: bad aggregate id"
  // for a negative id.
  void SetAgg(int id, DuTransAgg* a);
  // For every aggregate in id order: "Agg " + name + "\r\n" + text + "\r\n" appended to out.
  void ReportAggs(cstring& out) const;

  // ---- Property edits. rec may be null in every one; with a recorder every array change is
  // recorded (see <orv/mesh/undo.h>). Without a recorder an edit is all or nothing when memory
  // runs out (MemErrorX, the arrays as before); with one, the arrays changed so far have their
  // records. Indices out of range of an array throw ErrorX "DuTrans: property index out of
  // range" before anything changes. Each edit then calls the same operation on every aggregate.

  // Brings every per-vertex array that takes part (coordinates; normals when valid and per
  // vertex; texture coordinates when per vertex; vertex colours; each only when not empty) to n
  // entries; new entries get the default when init is true ((0, 0, 0), normals (1, 0, 0),
  // texture coordinates (0, 0)); with a recorder they always do.
  void SetNumVertProps(int n, bool init, ObjActionRecorder* rec);
  // The same for the per-face arrays, in this order: part ids (0), normal triples (when normals
  // are valid), face normals (when valid), texture-coordinate triples, smoothing ids (1), face
  // colours (0.8 grey); with n = 0 and texture-coordinate triples, the texture coordinates are
  // cut to 0 too, right before the triples.
  void SetNumFaceProps(int n, bool init, ObjActionRecorder* rec);
  // The duplications tell the aggregates the index of the first new entry (DupVertPropsAt,
  // DupFacePropsAt): the length the taking-part arrays had, or, when no array takes part, the
  // index span less the number of new entries (the new records being listed already, with the
  // highest indices).
  //
  // Appends to every taking-part per-vertex array a copy of entry sources[i] for each i.
  void DupVertProps(aryptr<int> sources, ObjActionRecorder* rec);
  // Appends to the same arrays one entry per info: weight[0] a[vert[0]] + weight[1] a[vert[1]] +
  // weight[2] a[vert[2]], in single precision and in that order (normals not renormalised).
  void DupVertProps(aryptr<PropDupInfo> infos, ObjActionRecorder* rec);
  // Appends to every taking-part per-face array a copy of entry sources[i] for each i.
  void DupFaceProps(aryptr<int> sources, ObjActionRecorder* rec);
  // After a renumbering: entry [vertices[i]->index] := former entry [oldIndices[i]] in every
  // taking-part per-vertex array, all reads before any write.
  void RemapVertProps(aryptr<DuVert*> vertices, aryptr<int> oldIndices, ObjActionRecorder* rec);
  // The same for the per-face arrays.
  void RemapFaceProps(aryptr<DuFace*> faces, aryptr<int> oldIndices, ObjActionRecorder* rec);

 private:
  void NotifyAggs(void (DuTransAgg::*op)(DuTrans*));
  void CopyAggsFrom(DuTrans const& src);
  void ReleaseAggs() noexcept;
  void InvalidateStrips() noexcept { stripsValid = false; }
};

// Splits the face of e (ring link form) at its border edge opposite e's corner c, at the point
// p: with Q, B, A the face's vertices at c, next c, prev c, a new vertex V (flags vertexFlags
// plus the edge flag 4, index = the coordinate count) and a new face G = (Q, B, V) (flags 0,
// index = the face index span) are made, the face keeps (Q, V, A), and the rings of Q, B and V are
// relinked (Q's ring gets G before the face, G takes the face's place in B's ring, V's ring holds
// both). G copies the face's properties, V interpolates those of A and B at t = |p - A| / |B - A|
// (0 for a zero-length edge), and a textured face with texture-coordinate triples gets a new
// texture coordinate for V. Ends with TopologyChanged; returns (G, 0). Throws ErrorX before
// changing anything: "SplitEdgeFace: the mesh is not in the ring form", "SplitEdgeFace: the edge
// is not a border edge" (its link is mutual), "SplitEdgeFace: vertex without coordinates".
ORV_API DuEFace SplitEdgeFace(DuTrans* mesh, DuEFace e, FVector const& p, int vertexFlags);
// Adds a face (flags 0, index = the face index span) with f's three vertices and null links, and
// appends a copy of f's face properties (DupFaceProps). Linking it is the caller's work. Both
// edits first bring per-face (and, for SplitEdgeFace, per-vertex) arrays whose length differs
// from the new record's index to that length (SetNumFaceProps, SetNumVertProps with init), so
// that the appended entries are the new records' own.
ORV_API DuFace* DupFace(DuTrans* mesh, DuFace* f);

}  // namespace orv

#endif  // ORV_MESH_DUTRANS_H
