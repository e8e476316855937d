// DuTriang, the container of every triangle mesh of the library: face and vertex records kept in
// two singly linked lists and allocated from two element pools, with index tables, flag-bit
// allocators, deep copy, point insertion and the forwarding to an optional multi-resolution
// history.
//
//   orv::DuTriang mesh;                           // empty, manifold form, no extra bytes
//   orv::DuVert* v = mesh.AddNewVert(0, 7);       // flags 0, vertex index 7, heads the list
//   orv::DuFace* f = mesh.AddNewFace(0, 0);
//   f->setverts(a, b, c);
//   f->setneighs(orv::DuEFace(), orv::DuEFace(), orv::DuEFace());
//   for (orv::DuFace* g = mesh.faceList; g; g = g->next) ...
//
//   orv::TempFaceFlag mark(&mesh, 1);             // one free face bit for this scope
//   f->flags |= mark.mask;
//   ...
//   mark.ClearAll();                              // clear it on every listed face
//
// Records are pushed on the heads of the lists by every operation that adds them and leave the
// lists only through RemRLV, ExpungeFaces, ExpungeVerts, Flush and Set; a history relies on this
// (the records of the latest insertion head the lists). The container never reads the records'
// extra bytes nor interprets the point of a point insertion: a triangulator deriving from it
// overrides MakeRLV and InternalFindFace for that.
//
// Flag bits (faces and vertices alike): bit 0 hidden, bit 1 removed, vertex bit 2 the edge flag;
// per-mesh bits (faces 5 to 23, vertices 3 to 23) come from the mesh's allocators, bits 24 to 31
// from the process-wide allocators. An allocator with no free run left throws ErrorX.
//
// A mesh belongs to one thread at a time and takes no lock; only the process-wide flag
// allocators are guarded by one lock.
#ifndef ORV_MESH_DUTRIANG_H
#define ORV_MESH_DUTRIANG_H

#include <orv/config.h>
#include <orv/core/bits.h>
#include <orv/core/memory.h>
#include <orv/core/tary.h>
#include <orv/core/textfuncs.h>
#include <orv/mesh/records.h>

#include <cstdint>

namespace orv {

class VirtHistory;

class ORV_API DuTriang {
 public:
  // ---- Fields, in this order. Read them freely; change the lists, counts and pools only
  // through the operations below.

  BitAllocator32 faceFlags;  // used bits of the per-mesh face flags (0xFF00001F at start)
  BitAllocator32 vertFlags;  // used bits of the per-mesh vertex flags (0xFF000007 at start)
  bool umfMode;  // set in the ring (UMF) and non-manifold link forms, clear in the manifold form
  int reserved;  // 0; not read by the library
  MemMgrBase facePool;          // face records: sizeof(DuFace) + faceExtra bytes, 256 per chunk
  MemMgrBase vertPool;          // vertex records: sizeof(DuVert) + vertExtra bytes, 128 per chunk
  delptr<VirtHistory> history;  // the multi-resolution history and whether this mesh owns it
  DuFace* gopher;               // face at which the last point location ended
  int nVerts;                   // records in the vertex list
  DuVert* vertList;             // head of the vertex list
  int nFaces;                   // records in the face list
  DuFace* faceList;             // head of the face list
  FlipTestCB flipTest;          // run on each edge around a newly inserted point

  // ---- Construction and storage.

  // An empty container (manifold form, no history, gopher or flip test) whose records carry
  // vertExtra and faceExtra extra bytes (each at least 0).
  explicit DuTriang(int vertExtra = 0, int faceExtra = 0);
  // A container without extra bytes, with its own default allocators and no flip test, made a
  // deep copy of src (Set).
  DuTriang(DuTriang const& src);
  DuTriang& operator=(DuTriang const&) = delete;

  // Virtual operations, in this order (triangulators override MakeRLV, InternalFindFace, Init).

  // Null; a mesh object answers its interface identifier.
  virtual void* CastTo(_GUID const& iid);
  // As Flush; then both pools free their chunks (records outside the lists go with them). An
  // unowned history that is still attached is detached first, so that it no longer returns
  // records to these pools when it ends.
  virtual ~DuTriang();
  // Takes two face records (flags 0, index -1) and one vertex record (flags 0, the given index),
  // pushes L then R on the face list (R heads it) and V on the vertex list, and returns them.
  // The point is not used here; a triangulator's override also stores it in V's extra bytes.
  virtual void MakeRLV(void const* point, int index, DuFace*& R, DuFace*& L, DuVert*& V);
  // Null here: a plain container locates nothing. A triangulator returns the face that contains
  // the point, starting its search at start (which may be null).
  virtual DuFace* InternalFindFace(DuFace* start, void const* point);
  // Pushes each face of faces, in array order, on the face-list head (count + 1 each), then each
  // vertex likewise; the gopher becomes null. The lists are not emptied first.
  virtual void Init(PtrTAry<DuFace>& faces, PtrTAry<DuVert>& verts);

  // Makes room in the pools so that that many more records fit without a further chunk.
  void ReserveFacesVerts(int faces, int verts);

  // A record from the pool with flags and index set and every other field null (the extra
  // bytes are not touched); not listed, the counts do not change.
  inline DuVert* NewVert(int flags, int index);
  inline DuFace* NewFace(int flags, int index);
  // NewVert / NewFace, then pushed on the head of its list (count + 1).
  inline DuVert* AddNewVert(int flags, int index);
  inline DuFace* AddNewFace(int flags, int index);
  // Returns a record that is in no list to its pool.
  void DeleteVert(DuVert* v) noexcept { vertPool.Delete(v); }
  void DeleteFace(DuFace* f) noexcept { facePool.Delete(f); }
  // Pushes the records of one point insertion: L.next := face-list head, R.next := L, head := R
  // (face count + 2); V.next := vertex-list head, head := V (vertex count + 1).
  inline void AddRLV(DuFace* R, DuFace* L, DuVert* V) noexcept;
  // The inverse: R := face-list head, head := R.next.next (face count - 2); vertex-list head :=
  // its next (vertex count - 1); returns R. The heads must be the records of one insertion.
  inline DuFace* RemRLV() noexcept;

  // Returns every listed face and then every listed vertex to the pools; deletes an owned history
  // (an unowned one is only detached); counts, heads, the reserved int and the gopher become
  // 0 or null. umfMode, the allocators, the flip test and the pools' chunks stay.
  void Flush();
  // Deep copy of src (nothing when src is this mesh): records in the same list order with the
  // same indices, links and vertices mapped, face flags AND 0xFF00001F, vertex flags AND
  // 0xFF000007 (per-mesh bits are not copied), umfMode, and a clone of src's history, owned by
  // this mesh. The extra bytes, the flip test, the allocators and the pools' element sizes are
  // not copied. src's indices are renumbered for the duration of the copy and restored on every
  // path; a history of src below its finest position is moved to its finest position for the
  // copy and back afterwards, and the copy's history is then moved to the same position.
  // Throws MemErrorX when out of memory: this mesh is then left empty and src as it was.
  void Set(DuTriang const& src);
  // Adds both pools' figures; for an owned history also one pointer and one block, and then the
  // history's own figures.
  void AddMemUsage(double& used, double& allocated, double& buffers) const;
  // Does nothing.
  static void FaceInvariant(DuFace*, int) {}

  // ---- Lists and indices. An output array is first emptied (borrowed storage is dropped,
  // never written).

  // The faces (vertices) in list order; hidden ones skipped unless all is true.
  void GetFaceList(PtrTAry<DuFace>& out, bool all) const;
  void GetVertList(PtrTAry<DuVert>& out, bool all) const;
  // A table of GetVIndSpan() entries, all null but out[v.index] = v for every listed vertex with
  // a non-negative index (negative indices are skipped in every link form).
  void GetIndVertList(PtrTAry<DuVert>& out) const;
  // The same for faces with GetFIndSpan().
  void GetIndFaceList(PtrTAry<DuFace>& out) const;
  // The largest index of the list + 1; 0 for an empty list or one without a non-negative index.
  int GetVIndSpan() const;
  int GetFIndSpan() const;
  // The listed records get the indices 0, 1, 2 ... in list order; without all, hidden ones get
  // -1 and are not counted.
  void SetVIndsToOrder(bool all);
  void SetFIndsToOrder(bool all);
  // The indices of the listed records in list order (hidden ones skipped without all).
  void GetVInds(TAry<int>& out, bool all) const;
  void GetFInds(TAry<int>& out, bool all) const;
  // The listed records, in list order and skipping hidden ones without all, take the entries of
  // in one after another; in must hold at least that many entries.
  void SetVInds(TAry<int> const& in, bool all);
  void SetFInds(TAry<int> const& in, bool all);

  // ---- Flags.

  // The mask of n adjacent free bits of this mesh's face (vertex) allocator, marked used. The
  // first one-bit request of a new mesh gives 0x20 for faces and 0x8 for vertices. Throws
  // ErrorX "DuTriang: no free face flag bits" ("... vertex flag bits") when no such run is free.
  int AllocFaceFlag(int n);
  int AllocVertFlag(int n);
  // Returns the bits to the allocator; when clear is not 0, also ClearFaceFlags(mask,
  // alsoHidden).
  void FreeFaceFlag(int mask, int clear, bool alsoHidden);
  void FreeVertFlag(int mask, int clear, bool alsoHidden);
  // Clears the mask bits on every listed face (vertex); with alsoHidden and a history, also on
  // the records the history holds out of the lists.
  void ClearFaceFlags(int mask, bool alsoHidden);
  void ClearVertFlags(int mask, bool alsoHidden);
  // The same allocation on the process-wide allocators (bits 24 to 31, free in every mesh),
  // each under the flag lock. Throws ErrorX "DuTriang: no free process-wide face flag bits"
  // ("... vertex flag bits") when no run is free.
  static int StaticAllocFaceFlag(int n);
  static void StaticFreeFaceFlag(int mask);
  static int StaticAllocVertFlag(int n);
  static void StaticFreeVertFlag(int mask);

  // ---- Removal.

  // Mode bits of ExpungeFaces and ExpungeVerts, by value.
  enum ExpungeMode {
    kExpungeDelete = 1,     // return the records to the pool; the result is null
    kExpungeCutLinks = 2,   // faces: first cut every link into them (as DisconnectFace)
    kExpungeClearMask = 4,  // when kept: clear the mask bits on them
  };
  // Takes every listed face with (flags AND mask) != 0 out of the list in one pass, keeping the
  // order of the others; a gopher among them moves to the new list head. oldIndices (when given)
  // receives their indices in chain order (the reverse of list order). Mode kExpungeCutLinks
  // cuts the links into them; kExpungeDelete returns them to the pool and gives null; otherwise
  // kExpungeClearMask clears the mask on them, removed (when given) receives them in chain order
  // and the result is the head of the chain (joined by next), whose records now belong to the
  // caller.
  DuFace* ExpungeFaces(int mask, int mode, PtrTAry<DuFace>* removed, TAry<int>* oldIndices);
  // The same on the vertex list (no link cutting, no gopher).
  DuVert* ExpungeVerts(int mask, int mode, PtrTAry<DuVert>* removed, TAry<int>* oldIndices);
  // Cuts every link into F: in umfMode each of F's three corners is taken out of its vertex ring;
  // otherwise, for each non-null link F.neigh[k] = (G, j), G.neigh[j] becomes null. F's own
  // links stay.
  void DisconnectFace(DuFace* F);

  // ---- The history. Each operation uses the history when there is one, else the value given.

  // Deletes the current history when it is owned, not null and not h; then holds h, owning it
  // when owns is true.
  void SetHistory(VirtHistory* h, bool owns);
  // Deletes an owned history; history null and not owned afterwards.
  void DeleteHistory();
  VirtHistory* GetHistory() const { return history.p; }
  // Without a history: all three the face count.
  void GetFaceRange(int& min, int& cur, int& max) const;
  int GetMinFaces() const;
  int GetMaxFaces() const;
  // Without a history: all three the vertex count.
  void GetVertRange(int& min, int& cur, int& max) const;
  int GetMinVerts() const;
  int GetMaxVerts() const;
  // Without a history: 0, 0, 0.
  void GetPosRange(int& min, int& cur, int& max) const;
  // The history's SetPos(pos), then its position; 0 without a history.
  int SetPos(int pos);
  // The history's SetNumFaces / SetNumVerts; the counts without a history.
  int SetNumFaces(int n);
  int SetNumVerts(int n);
  // The history's Compact; nothing without a history.
  void Compact();

  // ---- Point insertion (the point is opaque: only the overrides read it).

  // InternalFindFace(gopher, point); a face found becomes the gopher.
  DuFace* FindFace(void const* point, int unused);
  // Locates the point (from the gopher), splits the face it lies in around a new vertex of the
  // given index (MakeRLV, Insert) and flips every edge around the vertex that the flip test asks
  // for. Returns the vertex, or null with nothing changed when the point cannot be located. The
  // flip test is consulted only where the edge has a neighbour. Throws ErrorX "DuTriang::Add: no
  // flip test" when none is set, and "DuTriang::Add: the flip test does not settle" when it asks
  // for more flips than the mesh has faces (an inconsistent test would otherwise loop forever).
  DuVert* Add(void const* point, int index);
  // The same with the location starting at start instead of the gopher.
  DuVert* Add(void const* point, DuFace* start, int index);
  // The same into the given face: no location, the gopher is not changed.
  DuVert* AddInto(DuFace* F, void const* point, int index);

 private:
  void FreeAllRecords() noexcept;
  DuVert* InsertAndFlip(DuFace* F, void const* point, int index);
};

// A per-mesh vertex flag for the length of a scope: n adjacent bits from the mesh's allocator
// (ErrorX when none are free), given back by the destructor without clearing them.
class ORV_API TempVertFlag {
 public:
  DuTriang* mesh;
  int mask;

  TempVertFlag(DuTriang* m, int n) : mesh(m), mask(m->AllocVertFlag(n)) {}
  ~TempVertFlag() {
    if (mask != 0) mesh->FreeVertFlag(mask, 0, false);
  }
  TempVertFlag(TempVertFlag const&) = delete;
  TempVertFlag& operator=(TempVertFlag const&) = delete;

  // Clears the mask bits on every listed vertex (not on records a history holds).
  void ClearAll() const { mesh->ClearVertFlags(mask, false); }
  // ClearAll, then gives the bits back (the destructor then does nothing).
  void ClearAllAndFree() {
    ClearAll();
    mesh->FreeVertFlag(mask, 0, false);
    mask = 0;
  }
};

// The same for face flags.
class ORV_API TempFaceFlag {
 public:
  DuTriang* mesh;
  int mask;

  TempFaceFlag(DuTriang* m, int n) : mesh(m), mask(m->AllocFaceFlag(n)) {}
  ~TempFaceFlag() {
    if (mask != 0) mesh->FreeFaceFlag(mask, 0, false);
  }
  TempFaceFlag(TempFaceFlag const&) = delete;
  TempFaceFlag& operator=(TempFaceFlag const&) = delete;

  void ClearAll() const { mesh->ClearFaceFlags(mask, false); }
  void ClearAllAndFree() {
    ClearAll();
    mesh->FreeFaceFlag(mask, 0, false);
    mask = 0;
  }
};

// ---- Inline definitions.

inline DuVert* DuTriang::NewVert(int flags, int index) {
  DuVert* const v = static_cast<DuVert*>(vertPool.New());
  v->index = index;
  v->flags = static_cast<uint32_t>(flags);
  v->next = nullptr;
  return v;
}

inline DuFace* DuTriang::NewFace(int flags, int index) {
  DuFace* const f = static_cast<DuFace*>(facePool.New());
  f->index = index;
  f->flags = static_cast<uint32_t>(flags);
  f->neigh[0] = f->neigh[1] = f->neigh[2] = DuEFace();
  f->vert[0] = f->vert[1] = f->vert[2] = nullptr;
  f->next = nullptr;
  return f;
}

inline DuVert* DuTriang::AddNewVert(int flags, int index) {
  DuVert* const v = NewVert(flags, index);
  v->next = vertList;
  vertList = v;
  ++nVerts;
  return v;
}

inline DuFace* DuTriang::AddNewFace(int flags, int index) {
  DuFace* const f = NewFace(flags, index);
  f->next = faceList;
  faceList = f;
  ++nFaces;
  return f;
}

inline void DuTriang::AddRLV(DuFace* R, DuFace* L, DuVert* V) noexcept {
  L->next = faceList;
  R->next = L;
  faceList = R;
  nFaces += 2;
  V->next = vertList;
  vertList = V;
  ++nVerts;
}

inline DuFace* DuTriang::RemRLV() noexcept {
  DuFace* const R = faceList;
  ORV_ASSERT(R != nullptr && R->next != nullptr);
  faceList = R->next->next;
  nFaces -= 2;
  ORV_ASSERT(vertList != nullptr);
  vertList = vertList->next;
  --nVerts;
  return R;
}

}  // namespace orv

#endif  // ORV_MESH_DUTRIANG_H
