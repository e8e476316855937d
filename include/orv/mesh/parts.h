// Parts of a mesh: groups of faces that share one surface description. ObjPart is that
// description (a name, up to three textures, a material and a texture-coordinate mapping), and
// ObjParts, the parts layer of the mesh object, holds the parts, the part of every face and the
// texture coordinates with their per-face index triples. Beside them: the _PartMask property
// set with the functions that compare, hash and copy part properties, and CopyTextures.
//
//   orv::ObjParts layer;                        // one default part
//   layer.owner = &mesh;                        // the mesh object wires this itself
//   orv::ObjPart& p = layer.AddPart();          // part ids are made for every face first
//   p.name = "glass";
//   p.SetTexture(texture);                      // takes a reference
//   layer.partIds[face->index] = 1;
//   orv::PtrTAry<orv::DuFace> faces;
//   orv::TAry<int> ends;
//   layer.GetParts(faces, ends, 0);             // faces grouped by part
//   layer.ShrinkParts();                        // drops unused parts, merges equal ones
//
// Invariants: there is always at least one part. An empty partIds means every face is in part 0;
// with two or more parts partIds covers the face index span (FacePropSpan: largest index + 1,
// with a history its finest face count), and a face it does not cover counts as part 0. Texture
// coordinates come in two layouts: with tcIdx empty, tcs is keyed by vertex index; otherwise
// corner k of a face takes tcs[tcIdx[face index][k]]. An empty tcs means none.
//
// Parts are stored by value in `parts` and move within it as raw memory: a reference or pointer
// to a part is valid until the part count changes. Each texture slot holds one reference of its
// TxtInfo; the mapping is owned (a copy of a part holds a clone). Textures shared between meshes
// are counted without locks: meshes that share textures are used from one thread at a time.
//
// ObjParts is one of the bases of the mesh object. Its operations are not virtual; the mesh
// object declares its own Flush, Compact, AddMemUsage and ApplyXForm and calls these by their
// qualified names.
#ifndef ORV_MESH_PARTS_H
#define ORV_MESH_PARTS_H

#include <orv/config.h>
#include <orv/core/bits.h>
#include <orv/core/cstring.h>
#include <orv/core/hashmap.h>
#include <orv/core/qflags.h>
#include <orv/core/refptr.h>
#include <orv/core/tary.h>
#include <orv/core/textfuncs.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/vector.h>
#include <orv/imaging/txtinfo.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/material.h>

#include <cstdint>

namespace orv {

class DuTrans;
struct DuTriangCopyInfo;

// Part properties, a QFlags over 16 bits (PartMask).
enum _PartMask : uint16_t {
  PartTexture = 0x1,      // the texture slot
  PartLightmap = 0x2,     // the lightmap slot
  PartMapping = 0x4,      // the mapping
  PartTag = 0x8,          // clientTag and clientFlag
  PartName = 0x10,        // the name
  PartDiffuse = 0x20,     // red, green and blue of the diffuse colour
  PartOpacity = 0x40,     // alpha of the diffuse colour
  PartAmbient = 0x80,     // the ambient colour
  PartSpecular = 0x100,   // the specular colour
  PartShininess = 0x200,  // the shininess
  PartBumpmap = 0x400,    // the bumpmap slot
  PartMaterial = 0x3E0,   // the five material values
  PartAll = 0x7FF,        // every property
};
using PartMask = QFlags<_PartMask, uint16_t>;

// The texture-coordinate mapping of a part, implemented by the host. The library calls the
// operations below (in this declaration order); a part owns its mapping and deletes it through
// the virtual destructor.
class ORV_API IProjMapping {
 public:
  // The interface with this identifier, or null when the mapping does not offer it (asked for
  // the per-vertex mapping interface by the per-part texture passes).
  virtual void* CastTo(_GUID const& iid) = 0;
  // Writes a new copy of the mapping into *out (used when a part is copied). It may throw; a
  // null *out leaves the copy without mapping.
  virtual void Clone(IProjMapping** out) const = 0;
  // True when other maps alike (the compatibility test of parts).
  virtual bool IsEqual(IProjMapping const* other) const = 0;
  // Computes the texture coordinates of a part of the mesh (done: the coordinates already set).
  // The library has a body for it, which an override may call as IProjMapping::ComputeTxtCoords
  // (see <orv/mesh/texassign.h>).
  virtual void ComputeTxtCoords(DuTrans* mesh, int part, bitptr* done) = 0;
  // The mesh was transformed by t; the result is not used.
  virtual float ApplyXForm(CTransform const& t) = 0;
  // The part's texture changed size; the result is not used.
  virtual float Rescale(IPoint const& oldSize, IPoint const& newSize) = 0;
  // The texture size the mapping was made for.
  virtual IPoint GetSize() const = 0;
  // Adds the mapping's memory to the three totals.
  virtual void AddMemUsage(double& used, double& allocated, double& buffers) const = 0;
  virtual ~IProjMapping();
  // The texture coordinate of a point.
  virtual FPoint Project(FVector const& point) const = 0;

 protected:
  IProjMapping() = default;
  IProjMapping(IProjMapping const&) = default;
  IProjMapping& operator=(IProjMapping const&) = default;
};

class ORV_API ObjPart {
 public:
  // ---- Fields, in this order.
  int clientTag;             // the host's tag: copied and compared, not interpreted; -1
  unsigned char clientFlag;  // the host's flag: copied and compared, not interpreted; 0
  cstring name;              // name of the part
  TxtInfo* bumpmap;          // TxtBumpmap slot
  TxtInfo* texture;          // TxtTexture slot, the texture proper
  TxtInfo* lightmap;         // TxtLightmap slot
  DuMat mat;                 // material; empty mask at construction
  IProjMapping* mapping;     // owned texture-coordinate mapping

  // Tag -1, flag 0, empty name, no textures, empty material, no mapping.
  ObjPart();
  // Tag, flag, name and material copied; the three textures shared (a reference each); the
  // mapping cloned.
  ObjPart(ObjPart const& other);
  // The same over this part: the old mapping is deleted (unless it is other's own object), the
  // old textures released. Assigning a part to itself changes nothing. When the mapping's Clone
  // throws, this part is left as it was.
  ObjPart& operator=(ObjPart const& other);
  // Deletes the mapping, releases the three textures, frees the name.
  ~ObjPart();

  // The slot of that type: TxtTexture, TxtLightmap, TxtBumpmap; any other value gives the
  // texture slot.
  TxtInfo* GetTxt(TextureType type) const;
  // The same, but null when that texture's enabled flag is clear.
  TxtInfo* GetSelTxt(TextureType type) const;
  // TxtTexture: SetTexture(t); TxtLightmap and TxtBumpmap: the slot holds t (a reference taken,
  // the old texture released; nothing when it is the same); other types: nothing.
  void SetTxt(TextureType type, TxtInfo* t);
  // Nothing when t is the texture already. With a mapping: a non-null t without a snap-size
  // watcher makes the mapping Rescale from the old size (the current texture's image size, or
  // the mapping's GetSize without a texture) to t's image size; a null t deletes the mapping.
  // Then the texture slot holds t (a reference taken) and the old texture is released.
  void SetTexture(TxtInfo* t);
  // Each texture slot (texture, bumpmap, lightmap), shared by n holders, adds 1 / n of
  // sizeof(TxtInfo) to used and allocated, 1 / n to buffers and 1 / n of the texture's own
  // figures, so that a shared texture counts once in all; a mapping adds one pointer to used and
  // allocated, one buffer and its own figures; then the name's memory.
  void AddMemUsage(double& used, double& allocated, double& buffers) const;
};

class ORV_API ObjParts {
 public:
  // ---- Fields, in declaration order.
  TAry<FPoint> tcs;     // texture coordinates
  TAry<int> partIds;    // part index of each face, by face index
  TAry<IVector> tcIdx;  // texture-coordinate index triple of each face, by face index
  TAry<ObjPart> parts;  // the parts, at least one
  DuTriang* owner;      // the mesh that holds this layer; null in a free-standing copy

  // Empty arrays, one default part, no owner.
  ObjParts();
  // Copies of the three arrays and of every part; no owner.
  ObjParts(ObjParts const& other);
  // The same contents; the owner stays.
  ObjParts& operator=(ObjParts const& other);
  // Destroys the parts and frees the arrays (borrowed arrays are not freed).
  ~ObjParts();

  // Appends a default part and returns it (valid until the part count changes). When there was
  // exactly one part and no part ids, partIds first becomes FacePropSpan(owner) zeros, so that
  // every face keeps part 0.
  ObjPart& AddPart();
  // Destroys every part and leaves one default part; tcs, partIds and tcIdx become empty,
  // keeping their storage (a borrowed array is dropped).
  void Flush();
  // The capacities of parts, tcs, partIds and tcIdx become their counts.
  void Compact();
  // Room for n more faces in partIds and in tcIdx, each only when it is not empty.
  void Reserve(int n);
  // Appends a copy of entry i of partIds and of tcIdx, each only when that array is not empty
  // (the mesh calls it when it appends a duplicate of face i). Throws ErrorX "ObjParts::DupFace:
  // face index out of range" for an i that a non-empty array does not hold.
  void DupFace(int i);
  // The part of f: its entry of partIds; 0 when partIds does not cover f (empty, or a negative
  // or too large index).
  int GetFacePart(DuFace const* f) const;

  // Groups the owner's faces by part (see qGetParts): faces gets room for the owner's face count
  // and ends one entry per part; afterwards faces holds the grouped faces and ends[p] is one
  // past the last position of part p. Both are emptied first (a borrowed array is dropped).
  void GetParts(PtrTAry<DuFace>& faces, TAry<int>& ends, int skipMask) const;
  // The grouping into views the caller provides: faces with room for every face of the owner's
  // list, ends with one entry per part. Faces whose flag word has a bit of skipMask are left out.
  //   - no parts: both views become empty;
  //   - two or more parts, or one part with part ids covering the face span: a counting sort by
  //     part; ends[p] is one past the last position of part p (part p occupies ends[p - 1] to
  //     ends[p] - 1, from 0 for p = 0) and faces.count the total; within a part the faces come
  //     in the reverse order of the face list. A face without an entry counts as part 0, and a
  //     part id outside 0 .. parts - 1 is taken as the nearest valid one;
  //   - one part otherwise: faces in face-list order and ends = {their number}.
  // Throws ErrorX "ObjParts::qGetParts: output views too small" when faces has fewer entries
  // than the owner has faces or ends fewer than the part count.
  void qGetParts(aryptr<DuFace*>& faces, aryptr<int>& ends, int skipMask) const;

  // ApplyXForm of every part's mapping.
  void ApplyXForm(CTransform const& t);
  // For tcs, partIds and tcIdx (each holding a block of its own): count x element size to used,
  // capacity x element size to allocated, one buffer. Then, unless the part array is borrowed:
  // count x sizeof(ObjPart) to used, capacity x sizeof(ObjPart) to allocated, one buffer, and
  // every part's AddMemUsage.
  void AddMemUsage(double& used, double& allocated, double& buffers) const;
  // With two or more parts: drops every part that no live face (a face of the owner's list, or
  // one its history holds, without the removed flag) uses, and merges parts equal in every
  // property (Compatible under PartAll; each group is represented by its lowest index), keeping
  // the order of the rest. Then no part left: partIds empty and one default part; one part:
  // partIds empty; more: every part id renumbered (an id of a dropped part, which only removed
  // faces can carry, becomes 0). Finally, when no part has a texture, tcs and tcIdx are freed.
  void ShrinkParts();
  // No effect.
  void Invariant(bool verbose) const;
  // No effect.
  void MergeTxtCoords(float tolerance);

  // ---- Texture-coordinate layouts.

  // Per-vertex coordinates (tcs not empty, tcIdx empty) become per-corner ones: tcIdx gets one
  // triple per face index (FacePropSpan of the owner), a textured face's corners the entries of
  // their (vertex, part) pairs in a new coordinate array (in first-use order over the face list
  // and corners 0, 1, 2; a vertex in several textured parts gets one copy per part), an
  // untextured face and an index of no face (-1, -1, -1). Nothing in any other layout.
  void MakeTxtCoordsPerCorner();
  // Per-corner coordinates shrink: coordinates that no textured face uses are dropped and the
  // others renumbered in first-use order; when every part has a texture and every vertex uses
  // one coordinate, they become per-vertex coordinates again (a vertex of no face gets (0, 0)).
  // Without any textured part both arrays are freed. Nothing without per-corner coordinates or
  // with a history. A corner whose index lies outside tcs keeps it, and the layout then stays
  // per corner.
  void ShrinkTxtCoords();
  // After faces of src's mesh were copied into the owner (recorded in ci): every source part with
  // copied faces becomes a new part here (in source part order, never merged), the new faces get
  // its index as part id, and their texture coordinates are carried over in the layout this
  // layer has, or per corner when src has per-corner coordinates. A textured source part whose
  // mesh has no texture coordinates arrives without texture (and mapping). Faces the owner had
  // before get part 0 when there were no part ids. Nothing when ci holds no part counts. Sizes
  // are the owner's index spans.
  void Append(ObjParts const* src, DuTriangCopyInfo& ci);
};

// Functor that gives parts their own copies of their textures: the first time a source texture
// is met, its Clone (flags 0: the clone owns a copy of the image) replaces it in the part; parts
// met later, in this and later calls on the same functor, that hold the same source get the same
// clone. Only the texture slot is handled. The functor keeps a reference to every source and
// clone it has met, so that a texture freed meanwhile can neither be mistaken for a new one at
// the same address nor be handed out again.
class ORV_API CopyTextures {
 public:
  CopyTextures() = default;
  CopyTextures(CopyTextures const&) = delete;
  CopyTextures& operator=(CopyTextures const&) = delete;

  void operator()(ObjParts* parts);

 private:
  struct Clone {
    refptr<TxtInfo> source;
    refptr<TxtInfo> clone;
  };
  HashMap<uintptr_t, Clone> m_clones;
};

// The properties in which a and b are equal; PartAll for the same object. Textures compare by
// pointer; a material value is equal when neither part has it set or both have it with equal
// components (diffuse red, green and blue give PartDiffuse, diffuse alpha PartOpacity, both under
// the diffuse bit of the material); the tag when clientTag and clientFlag are equal; the mapping
// when it is the same pointer (both null included) or the first one's IsEqual with the second is
// true; the name when its bytes are equal.
ORV_API PartMask GetCompatibleMask(ObjPart const& a, ObjPart const& b);
// True for the same object; false for an empty mask; else whether every property of mask is
// equal.
ORV_API bool Compatible(ObjPart const& a, ObjPart const& b, PartMask const& mask);
// Copies the properties of mask from src into dst: the three slots (references counted), tag and
// flag, the mapping (a clone of src's, unless src is dst), the name. Ambient, specular and
// shininess: taken (the shininess clamped to 0..128) and marked set when src has them, else
// cleared in dst. PartDiffuse or PartOpacity: when src has a diffuse colour, dst keeps its own
// (or DuMat::dflt's when it has none) and takes src's red, green and blue for PartDiffuse and its
// alpha for PartOpacity, the diffuse colour then set; when src has none, dst's is cleared.
ORV_API void CopyPropsToFrom(ObjPart& dst, ObjPart const& src, PartMask const& mask);
// The part properties of material fields: MatDiffuse -> PartDiffuse, MatOpacity -> PartOpacity,
// MatAmbient -> PartAmbient, MatSpecular -> PartSpecular, MatShininess -> PartShininess; other
// bits give nothing.
ORV_API PartMask MatMaskToPartMask(QFlags<MatMaskValEnum, unsigned char> const& m);

// The hash of the masked properties of a part, so that parts Compatible under the mask hash
// alike (32-bit unsigned arithmetic): with any material property, the packed diffuse colour,
// then the specular and ambient colours folded in as h = (h << 15) ^ (h >> 17) ^ pack, each
// when set; the texture, lightmap and bumpmap pointers (their low 32 bits) shifted left 31, 30
// and 29; clientTag; w x w + h x h of the mapping's GetSize; h = h x 33 + c over the name's
// bytes as signed chars. Reduced modulo buckets.
struct ORV_API ObjPartHhFunc {
  PartMask mask;

  explicit ObjPartHhFunc(PartMask m) : mask(m) {}
  unsigned Hash(ObjPart const* part, int buckets) const;
};

}  // namespace orv

#endif  // ORV_MESH_PARTS_H
