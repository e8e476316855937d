// The multi-resolution history of a mesh: VirtHistory, the interface through which a mesh and
// the mesh object drive it, and DuHistory, a list of vertex-removal records, each with a run of
// flip bits that rebuilds the vertex's spot. The history moves the mesh between its coarsest
// state (position 0) and its finest (position = record count) by re-inserting or removing
// vertices one at a time, each exactly as it was once removed.
//
//   orv::DuHistory* h = new orv::DuHistory(&mesh, true, true);   // attached, owned by the mesh
//   ... vertex removal appends one record per removed vertex ...
//   h->Reverse();                      // the removal log becomes a history at the coarse mesh
//   mesh.SetPos(h->GetMaxPos());       // full resolution again
//   mesh.SetPos(0);                    // back to the coarse mesh
//
//   {
//     orv::HistMaxPos full(mesh.GetHistory());   // finest position for this scope
//     ...
//   }                                            // back to where it was
//
// A record (R, c) names the face R that the vertex V = R.vert[c] took away when it was removed
// and, through R.neigh[prev c], the second face L. While a record is inserted (its number below
// the position) R, L and V are ordinary members of the mesh's lists; while it is removed they are
// out of the lists, owned by the history, with R.next = L.
//
// Flip bits: the bit list starts with one 0 bit. Each record contributes, in record order, one
// run per corner of V that its re-insertion visits (forward around V from the record's corner):
// as many 1 bits as flips made at that corner, then one 0 bit. A record of m flips holds 3 + m
// runs (2m + 3 bits), its last run a single 0. Bit i is bit (i mod 8) of byte i / 8. Between the
// inserted and the removed records the cursor (bits.pos) stands at the first bit of the first
// removed record.
//
// Lifetime: while a history is attached, topology edits of the mesh other than the history's own
// must leave the records' faces alone. A history not owned by its mesh must end before the mesh,
// or be detached: a mesh that ends first detaches its DuHistory, which then returns nothing to
// the freed pools. A removal log must be turned into a history with Reverse before it is moved.
#ifndef ORV_MESH_HISTORY_H
#define ORV_MESH_HISTORY_H

#include <orv/config.h>
#include <orv/core/bits.h>
#include <orv/core/hooks.h>
#include <orv/core/tary.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/records.h>

#include <cstdint>

namespace orv {

// The multi-resolution history interface, virtual operations in this order.
class ORV_API VirtHistory {
 public:
  // Faces at the coarsest, current and finest positions.
  virtual void GetFaceRange(int& min, int& num, int& max) const = 0;
  // Moves to the position nearest to n faces; returns the face count reached.
  virtual int SetNumFaces(int n) = 0;
  virtual int GetMinFaces() const = 0;
  virtual int GetNumFaces() const = 0;
  virtual int GetMaxFaces() const = 0;
  // Vertices at the coarsest, current and finest positions.
  virtual void GetVertRange(int& min, int& num, int& max) const = 0;
  // Moves to the position nearest to n vertices; returns the vertex count reached.
  virtual int SetNumVerts(int n) = 0;
  virtual int GetMinVerts() const = 0;
  virtual int GetNumVerts() const = 0;
  virtual int GetMaxVerts() const = 0;
  // Positions: coarsest, current, finest.
  virtual void GetPosRange(int& min, int& pos, int& max) const = 0;
  // Moves to the position (clamped to the range); returns the position reached.
  virtual int SetPos(int pos) = 0;
  virtual int GetMinPos() const = 0;
  virtual int GetPos() const = 0;
  virtual int GetMaxPos() const = 0;
  virtual ~VirtHistory();
  // Forgets the records above the current position (no more refining).
  virtual void CropRight() = 0;
  // Forgets the records below the current position (no more coarsening).
  virtual void CropLeft() = 0;
  // A tag naming the implementation (DuHistory: 0x68697374, "hist").
  virtual uint32_t GetTypeTag() const = 0;
  // True when the history keeps face normals of its own.
  virtual bool KeepsFaceNorms() const = 0;
  // out is emptied (borrowed storage dropped); when GetFirstHiddenFace gives a face, that face
  // and every face reached from it along next are appended (room made for GetMaxFaces() -
  // GetNumFaces() entries first).
  virtual void GetHiddenFaces(PtrTAry<DuFace>& out) const;
  // The first of the faces held out of the lists, chained by next; null when they are not chained.
  virtual DuFace* GetFirstHiddenFace() const = 0;
  // As GetHiddenFaces for vertices.
  virtual void GetHiddenVerts(PtrTAry<DuVert>& out) const;
  virtual DuVert* GetFirstHiddenVert() const = 0;
  // A copy of this history for dst, a deep copy of src: faces and verts map the source records
  // by their index in src's list order. The copy is not attached.
  virtual VirtHistory* Clone(PtrTAry<DuFace>& faces, PtrTAry<DuVert>& verts, DuTriang* src,
                             DuTriang* dst) = 0;
  // Hooks for histories that keep geometry of their own.
  virtual void ApplyXForm(CTransform const& xf) = 0;
  virtual void GetAllNorms(TAry<FVector*>& out) = 0;
  virtual void PrepareFaceNorms(bool a, bool b) = 0;
  // Shrinks the history's storage to what it uses.
  virtual void Compact() = 0;
  virtual void AddMemUsage(double& used, double& allocated, double& blocks) const = 0;

 protected:
  VirtHistory() = default;
  VirtHistory(VirtHistory const&) = default;
  VirtHistory& operator=(VirtHistory const&) = default;
};

// The library's history: vertex-removal records with their flip runs.
class ORV_API DuHistory : public VirtHistory {
 public:
  static constexpr uint32_t kTypeTag = 0x68697374u;  // "hist"

  // ---- Fields, in this order.
  TAry<DuEFace> lastSpot;  // corners touched by the last insertion or removal (counter > 0)
  int lastSpotCounter;     // LastSpotOn adds 1, LastSpotOff subtracts 1
  BitList bits;            // the flip runs; bits.pos is the replay cursor
  int pos;                 // number of records currently inserted
  int reserved;            // 1; not read
  TAry<DuEFace> records;   // one corner handle (R, c) per removed vertex
  DuEFace lastRecord;      // the record inserted or removed last (for the hooks)
  DuTriang* mesh;          // the mesh whose records it replays
  // Empty, or a corner table indexed by vertex index handed to every replayed link operation,
  // which keep it current.
  TAry<DuEFace> cornerTable;
  HookList_ insertHooks;  // called after each inserted vertex with the history as argument
  HookList_ removeHooks;  // called after each removed vertex

  // Position 0, no records, bits = one 0 bit with the cursor at 1. With attach, the history
  // attaches itself to the mesh (mesh->SetHistory(this, owns)).
  DuHistory(DuTriang* mesh, bool attach, bool owns);
  // Returns V, L and R of every removed record, from the last down, to the mesh's pools (when
  // still attached to a mesh); inserted records stay with the mesh.
  ~DuHistory() override;
  DuHistory(DuHistory const&) = delete;
  DuHistory& operator=(DuHistory const&) = delete;

  // ---- VirtHistory, with f and v the mesh's face and vertex counts, p the position and n the
  // record count.
  void GetFaceRange(int& min, int& num, int& max) const override;  // f - 2p, f, f + 2(n - p)
  // Insert((n - f) / 2) when n > f, Remove((f - n) / 2) when n < f; returns the face count.
  int SetNumFaces(int n) override;
  int GetMinFaces() const override;
  int GetNumFaces() const override;
  int GetMaxFaces() const override;
  void GetVertRange(int& min, int& num, int& max) const override;  // v - p, v, v - p + n
  // Insert(n - v) or Remove(v - n); returns the vertex count.
  int SetNumVerts(int n) override;
  int GetMinVerts() const override;
  int GetNumVerts() const override;
  int GetMaxVerts() const override;
  void GetPosRange(int& min, int& pos, int& max) const override;  // 0, p, n
  // Remove(p - pos) or Insert(pos - p); returns the position.
  int SetPos(int pos) override;
  int GetMinPos() const override { return 0; }
  int GetPos() const override { return pos; }
  int GetMaxPos() const override { return records.count; }
  // For each record from the last down to the position, V, L and R go back to the pools; the
  // record count becomes the position and the bits after the cursor are dropped.
  void CropRight() override;
  // When the cursor is above 1: the bits from 1 to the cursor and the first position records are
  // dropped, the position becomes 0. Their records stay in the mesh as ordinary records.
  void CropLeft() override;
  uint32_t GetTypeTag() const override { return kTypeTag; }
  bool KeepsFaceNorms() const override { return false; }
  // R and then R.next of every record in order (inserted ones included).
  void GetHiddenFaces(PtrTAry<DuFace>& out) const override;
  DuFace* GetFirstHiddenFace() const override { return nullptr; }
  // V of every record in order.
  void GetHiddenVerts(PtrTAry<DuVert>& out) const override;
  DuVert* GetFirstHiddenVert() const override { return nullptr; }
  // A new DuHistory for dst (not attached, not owned) with copies of the bits (cursor
  // included), the records and the position; each record (R, c) becomes (faces[R.index], c),
  // null when R's index does not name an entry of faces. Hooks, last spot and corner table are
  // not copied; verts and src are not read.
  VirtHistory* Clone(PtrTAry<DuFace>& faces, PtrTAry<DuVert>& verts, DuTriang* src,
                     DuTriang* dst) override;
  void ApplyXForm(CTransform const&) override {}
  void GetAllNorms(TAry<FVector*>&) override {}
  void PrepareFaceNorms(bool, bool) override {}
  // Shrinks every array and the bits to their counts.
  void Compact() override;
  // For each of the five arrays holding storage of its own: used += count x entry size,
  // allocated += capacity x entry size, blocks += 1; then the bits.
  void AddMemUsage(double& used, double& allocated, double& blocks) const override;

  // ---- Resolution. Counts are clamped to the records available.

  // Re-inserts the next min(max(n, 0), count - position) records in order; returns the position.
  int Insert(int n);
  // Removes the last min(max(n, 0), position) inserted records, last first; returns the
  // position.
  int Remove(int n);
  // As Insert(n), with every flip tested: a flip at a null link or one that CanFlipNonUMF refuses
  // undoes the record's replay (mesh, position, cursor and lists as before it) and throws ErrorX
  // "Dynamic resolution: Illegal flip sequence". Returns the position.
  int SafeInsert(int n);
  // Re-inserts the single record i in place, its flips read from bitStart, without changing
  // the position, the cursor or the lists; returns 0.
  int Insert(int i, int bitStart);
  // Removes the single record i in place, its bits read backwards from bitEnd, without changing
  // the position, the cursor or the lists; returns 1.
  int Remove(int i, int bitEnd);

  // ---- Log handling.

  // Turns a removal log (records appended in removal order, their records out of the lists)
  // into an insertion history at position 0: record 0 becomes the vertex removed last.
  void Reverse();
  // At the finest position (and with a record): Remove(1), then the record count drops by 1 and
  // the bits after the cursor are dropped; returns that record, whose two faces and vertex now
  // belong to the caller. Null, with nothing done, below the finest position.
  DuEFace UndoLastVert();
  void LastSpotOn() { ++lastSpotCounter; }
  void LastSpotOff() { --lastSpotCounter; }
  TAry<DuEFace>& GetLastSpot() { return lastSpot; }

 private:
  void InsertOne();
  void RemoveOne();
  // The removal walk of record e with its bits read backwards from the cursor position given;
  // returns the position of the record's first bit.
  int UnflipRecord(DuEFace e, int cursor);
  // Replays the flips of record e from the bit position start; returns the position after them.
  int ReplayFlips(DuEFace e, int start, bool recordSpot);
  int ReplayInsertion(DuEFace e, int start, bool test);
  // Undoes a replay that failed at the bit failBit with the walk at h, then throws.
  [[noreturn]] void FailReplay(DuEFace e, DuEFace h, int start, int failBit);
  bool ReadBit(int at) const;
  void FreeRecord(DuEFace e) noexcept;
  friend class DuTriang;
};

// Keeps a history at its finest position for the length of a scope.
class ORV_API HistMaxPos {
 public:
  VirtHistory* history;
  int origPos;

  // Remembers h's position and moves h to its finest one; origPos -1 for a null h.
  explicit HistMaxPos(VirtHistory* h);
  // Moves the history back to origPos (when one is held).
  ~HistMaxPos();
  HistMaxPos(HistMaxPos const&) = delete;
  HistMaxPos& operator=(HistMaxPos const&) = delete;

  int GetOrigPos() const { return origPos; }
  // Moves the history back to origPos now; afterwards origPos is -1, no history is held and the
  // destructor does nothing.
  void Reset();
};

// A growable array of ints {data, count, capacity}, freed by its destructor unless borrowed
// (data set, capacity 0).
class ORV_API UMFMemStream {
 public:
  int* data;
  int count;
  int capacity;

  UMFMemStream() : data(nullptr), count(0), capacity(0) {}
  ~UMFMemStream();
  UMFMemStream(UMFMemStream const&) = delete;
  UMFMemStream& operator=(UMFMemStream const&) = delete;

  // count := n; the storage becomes exactly n entries when n exceeds both the count and the
  // capacity (new entries uninitialised). Borrowed storage is copied into an own block then.
  void Ary(int n);
  // Moves entries [from, from + n) to [to, to + n) within the array (overlap allowed).
  void CopyRgn(int from, int to, int n);
  // Copies this array's entries [from, from + n) to dst's [to, to + n).
  void CopyRgn(UMFMemStream& dst, int from, int to, int n) const;
  // When it owns its storage (data null or capacity not 0): used += count x 4, allocated +=
  // capacity x 4, blocks += 1.
  void AddMemUsage(double& used, double& allocated, double& blocks) const;
};

}  // namespace orv

#endif  // ORV_MESH_HISTORY_H
