// Triangle strips over a mesh: DuStripifier covers the live faces with strips by a greedy search
// and keeps them inside the faces' own flag words; ObjStrips, the strip layer of the mesh object,
// builds them on demand; DuStripIterator walks them.
//
//   orv::DuStripifier s(&mesh);                 // takes 5 face-flag bits of the mesh
//   s.ClearFlags(1);                            // faces with an auxiliary vertex are left out
//   s.Stripify(0);                              // strips of at most 512 faces
//   orv::TAry<int> strip;
//   for (orv::DuFace* f = mesh.faceList; f; f = f->next)
//     if (s.IsHead(f)) s.GetStripIndices(f, strip);   // n faces: n + 2 vertex indices
//
// A strip of n faces lists n + 2 vertices; face i of the strip is (s[i], s[i+1], s[i+2]) for even
// i and (s[i+1], s[i], s[i+2]) for odd i, each in the orientation of the mesh's own face.
//
// Per-face strip field (4 bits at the stripifier's bit index B): bits B, B+1 the out corner, the
// corner k whose link neigh[k] leads to the next face of the strip (3: the strip ends here); bits
// B+2, B+3 the in corner, the corner opposite the edge through which the strip entered the face,
// whose vertex the face adds (3: the face heads its strip). A further used bit marks the faces of
// committed strips and the faces ClearFlags excluded. Strips stay in the faces until the next
// ClearFlags or the stripifier's end; changing the mesh's links invalidates them.
#ifndef ORV_MESH_STRIPS_H
#define ORV_MESH_STRIPS_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/records.h>

#include <cstdint>

namespace orv {

class DuTrans;

class ORV_API DuStripifier {
 public:
  // ---- Fields, in this order.
  int bitIndex;         // B, the lowest bit of the 4-bit strip field
  uint32_t usedMask;    // the used bit
  int clearOnFree;      // 1: the destructor clears the bits on all faces
  int maxLength;        // 512 faces per strip
  DuTrans* meshObject;  // set by the DuTrans constructor: enables the attribute tests
  DuTriang* mesh;       // the faces to strip
  int work[4];          // zero; not used

  static constexpr int kDefaultMaxLength = 512;
  // The skip bits of Stripify besides the used bit: hidden, removed and face bit 4.
  static constexpr uint32_t kSkipBits = 0x13u;

  // Takes 4 adjacent free face-flag bits (their lowest is B) and 1 more bit from the mesh's
  // allocator. Throws ErrorX "DuTriang: no free face flag bits" when the mesh has none left
  // (nothing is taken then).
  explicit DuStripifier(DuTriang* mesh);
  // The same; TestNextFace also compares the attributes of the mesh object (part ids, smoothing
  // ids, texture-coordinate and normal index triples).
  explicit DuStripifier(DuTrans* mesh);
  // Returns both flag allocations, clearing the bits on every face (those the history holds
  // included) when clearOnFree is 1.
  ~DuStripifier();
  DuStripifier(DuStripifier const&) = delete;
  DuStripifier& operator=(DuStripifier const&) = delete;

  // On every listed face: clears the strip field and the used bit; with excludeAuxiliary not 0,
  // a face with a vertex of negative index gets the used bit instead (it is not stripped).
  void ClearFlags(int excludeAuxiliary);
  // Strips every face without a skip bit (kSkipBits or used), in face-list order: from each,
  // trial runs from corners 0, 1, 2 (the later ones only while the best is below the maximum),
  // and the longest is committed (ties to the lower corner). maxLength 0 (or below) means
  // this->maxLength.
  void Stripify(int maxLength);
  // Grows one strip from the corner start: forward through start's link, then backward from the
  // strip's first edge, dropping the last backward face when their number is odd (the head keeps
  // its own orientation). Returns the head face; length receives the number of faces. In a
  // trial the strip's bits are cleared again afterwards and only the length stays.
  DuFace* RunStrip(DuEFace start, uint32_t skipMask, int& length, int maxLength, bool trial);
  // Whether a strip may cross from the corner from into the face of link: the link is not null,
  // is mutual (the far slot names from) and its face has no bit of skipMask; with a mesh object
  // also the part ids, the smoothing ids and, where they exist, the texture-coordinate indices
  // (when the part of from's face has a texture) and the normal indices of the shared edge's two
  // vertices must agree in both faces.
  bool TestNextFace(DuEFace from, DuEFace link, uint32_t skipMask) const;

  // The strip field of a face.
  int OutCorner(DuFace const* f) const { return static_cast<int>((f->flags >> bitIndex) & 3u); }
  int InCorner(DuFace const* f) const {
    return static_cast<int>((f->flags >> (bitIndex + 2)) & 3u);
  }
  // True for the head of a committed strip: used, with in corner 3.
  bool IsHead(DuFace const* f) const { return (f->flags & usedMask) != 0 && InCorner(f) == 3; }

  // 1 plus the out-corner steps from head to the face whose out corner is 3 (at most the
  // number of listed faces: a corrupted field cannot make it loop).
  int GetLength(DuFace* head) const;
  // The strip's vertices: out is emptied first (a borrowed buffer is dropped). A head with out
  // corner 3 gives its vert[0], vert[1], vert[2]; otherwise vert[o], vert[next o], vert[prev o]
  // with o its out corner, then vert[in corner] of each following face.
  void GetStrip(DuFace* head, PtrTAry<DuVert>& out) const;
  // The same as vertex indices.
  void GetStripIndices(DuFace* head, TAry<int>& out) const;

 private:
  void Init();
};

// Walks one strip after another from a scan of the face list. Returned by value.
//
//   orv::DuStripIterator it = mesh.GetStripIterator();
//   for (orv::DuFace* f = mesh.faceList; f; f = f->next) {
//     if (!it.IsHead(f)) continue;
//     for (orv::DuVert* v = it.Begin(f); v; v = it.Next()) emit(v->index);
//   }
struct ORV_API DuStripIterator {
  DuFace* current;
  int bitIndex;
  int inCorner;    // of the current face
  int outCorner;   // of the current face
  uint32_t clear;  // ~(15 << bitIndex | usedMask): clears the strip bits from a flag word

  DuStripIterator() : current(nullptr), bitIndex(0), inCorner(3), outCorner(3), clear(~0u) {}

  // A face whose in corner is 3 heads a strip (faces left out of stripping have a cleared
  // field, in corner 0, and are no heads).
  bool IsHead(DuFace const* f) const { return ((f->flags >> (bitIndex + 2)) & 3u) == 3u; }
  // Starts at the head f: returns its vertex at out corner o (0 when o is 3); Next then gives
  // vert[next o] and vert[prev o], then one vertex per following face, then null.
  DuVert* Begin(DuFace* f);
  DuVert* Next();

 private:
  int m_head = 0;  // the head's out corner (0 for a strip of one face)
  int m_step = 0;  // 0, 1: the head's second and third vertex; 2: the following faces
};

// The strip layer of the mesh object: one stripifier, built on the first demand, whose strips are
// rebuilt when the mesh object has marked them invalid.
class ORV_API ObjStrips {
 public:
  // ---- Fields, in this order.
  DuStripifier* stripifier;  // owned; null until first needed
  int unused;                // 0; not used by the library
  bool stripsValid;
  DuTriang* stripMesh;  // the owner's faces (set by the mesh object)

  // No stripifier, strips invalid, no mesh. A copy has the same: strips are never copied.
  ObjStrips();
  ObjStrips(ObjStrips const&);
  // Strips invalid and the stripifier deleted; the mesh pointer stays.
  ObjStrips& operator=(ObjStrips const&);
  // Deletes the stripifier.
  virtual ~ObjStrips();

  // A new stripifier on stripMesh. The mesh object builds its attribute-testing form.
  virtual DuStripifier* CreateStripifier();

  // Creates the stripifier when there is none; when the strips are invalid, rebuilds them:
  // ClearFlags(1) in the manifold form (umfMode clear: faces with a vertex of negative index are
  // left out), ClearFlags(0) in the ring and non-manifold forms, then Stripify(0); the strips are
  // valid afterwards. Throws ErrorX when no stripifier can be made (no free face-flag bits);
  // the strips stay invalid then.
  void ComputeStrips();
  // Deletes the stripifier (which clears and returns its face bits); strips invalid.
  void DeleteStrips();
  // ComputeStrips, then an iterator over the strips.
  DuStripIterator GetStripIterator();
};

}  // namespace orv

#endif  // ORV_MESH_STRIPS_H
