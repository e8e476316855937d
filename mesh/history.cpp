// The multi-resolution history: replaying vertex removals and re-insertions from their flip runs.
#include <orv/mesh/history.h>

#include <orv/core/errorx.h>
#include <orv/mesh/flips.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace orv {

namespace {

char const kIllegalFlips[] = "Dynamic resolution: Illegal flip sequence";

[[noreturn]] void ThrowIllegalFlips() { throw ErrorX(kIllegalFlips); }

// A count computed in 64 bits, clamped to what an int holds (the callees clamp it further).
int ClampToInt(int64_t v) {
  // The distance from 10 down to the smallest int is 2147483658, which no int holds; it becomes
  // INT_MAX here.
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

}  // namespace

// ---- VirtHistory.

VirtHistory::~VirtHistory() = default;

// Follows the next links from the first hidden face to null. The difference of the counts only
// sizes the array beforehand; the list itself decides how many faces come out.
void VirtHistory::GetHiddenFaces(PtrTAry<DuFace>& out) const {
  out.Flush();
  DuFace* f = GetFirstHiddenFace();
  if (!f) return;
  int const room = GetMaxFaces() - GetNumFaces();
  if (room > 0) out.Reserve(room);
  for (; f; f = f->next) out.Add(f);
}

void VirtHistory::GetHiddenVerts(PtrTAry<DuVert>& out) const {
  out.Flush();
  DuVert* v = GetFirstHiddenVert();
  if (!v) return;
  int const room = GetMaxVerts() - GetNumVerts();
  if (room > 0) out.Reserve(room);
  for (; v; v = v->next) out.Add(v);
}

// ---- DuHistory: construction and lifetime.

DuHistory::DuHistory(DuTriang* m, bool attach, bool owns)
    : lastSpotCounter(0), bits(8), pos(0), reserved(1), mesh(m) {
  // Bit 0 is a fixed 0 in front of the first record. UnflipRecord reads backwards until it meets a
  // 0, so undoing the first record stops here; replay therefore starts at bit 1.
  bits.data[0] = 0;
  bits.pos = 1;
  bits.size = 1;
  if (attach && m) m->SetHistory(this, owns);
}

// Records from pos on are outside the mesh, so their faces and vertices are freed here. Without a
// mesh nothing is freed.
DuHistory::~DuHistory() {
  if (mesh)
    for (int r = records.count - 1; r >= pos; --r) FreeRecord(records.data[r]);
  bits.size = bits.pos;
}

// A removed record keeps its second face in R->next. That link has to be read before R is deleted.
void DuHistory::FreeRecord(DuEFace e) noexcept {
  DuFace* const R = e.Face();
  if (!R) return;
  DuVert* const V = R->vert[e.Tag()];
  DuFace* const L = R->next;
  if (V) mesh->DeleteVert(V);
  if (L) mesh->DeleteFace(L);
  mesh->DeleteFace(R);
}

// ---- Ranges.

void DuHistory::GetFaceRange(int& min, int& num, int& max) const {
  min = GetMinFaces();
  num = GetNumFaces();
  max = GetMaxFaces();
}
// One record stands for two faces and one vertex, and pos records are in the mesh. With 20 faces
// and pos 3 of 8 records, the minimum is 14 and the maximum 30.
int DuHistory::GetMinFaces() const { return GetNumFaces() - 2 * pos; }
int DuHistory::GetNumFaces() const { return mesh ? mesh->nFaces : 0; }
int DuHistory::GetMaxFaces() const { return GetNumFaces() + 2 * (records.count - pos); }
void DuHistory::GetVertRange(int& min, int& num, int& max) const {
  min = GetMinVerts();
  num = GetNumVerts();
  max = GetMaxVerts();
}
int DuHistory::GetMinVerts() const { return GetNumVerts() - pos; }
int DuHistory::GetNumVerts() const { return mesh ? mesh->nVerts : 0; }
int DuHistory::GetMaxVerts() const { return GetNumVerts() - pos + records.count; }
void DuHistory::GetPosRange(int& min, int& p, int& max) const {
  min = 0;
  p = pos;
  max = records.count;
}

// Faces come and go in pairs, and the halving rounds towards the current count: from 10 faces,
// asking for 13 gives 12, asking for 7 gives 8, and asking for 11 changes nothing. The result is
// the count really reached.
int DuHistory::SetNumFaces(int n) {
  int const f = GetNumFaces();
  if (n > f) {
    Insert(ClampToInt((int64_t{n} - f) / 2));
  } else if (n < f) {
    Remove(ClampToInt((int64_t{f} - n) / 2));
  }
  return GetNumFaces();
}

int DuHistory::SetNumVerts(int n) {
  int const v = GetNumVerts();
  if (n > v) {
    Insert(ClampToInt(int64_t{n} - v));
  } else if (n < v) {
    Remove(ClampToInt(int64_t{v} - n));
  }
  return GetNumVerts();
}

// A p outside the log needs no check here, since Remove and Insert clamp their counts. An equal p
// becomes Remove(0), which changes nothing.
int DuHistory::SetPos(int p) {
  if (p <= pos) return Remove(ClampToInt(int64_t{pos} - p));
  return Insert(ClampToInt(int64_t{p} - pos));
}

// ---- Replay.

bool DuHistory::ReadBit(int at) const {
  // A cursor outside the bits means records and bits are out of step.
  if (at < 0 || at >= bits.capacity) ThrowIllegalFlips();
  // Bits are numbered from the lowest bit of each byte: bit 11 is bit 3 of byte 1.
  return (bits.data[at >> 3] >> (at & 7)) & 1u;
}

// Walks the corners around the new vertex, starting at e. A 1 bit flips at the current corner and
// stays there; a 0 bit moves to the next corner, and the record ends when the walk is back at e.
// Returns the first bit after the record: three corners and no flip use 3 bits, so start 1 returns
// 4.
int DuHistory::ReplayFlips(DuEFace e, int start, bool recordSpot) {
  aryptr<DuEFace> const table = cornerTable;
  int cur = start;
  DuEFace h = e;
  do {
    while (ReadBit(cur++)) {
      if (!h.Slot()) ThrowIllegalFlips();
      h.Flip(table);
    }
    // A corner is noted only after its run of 1 bits, when no more flips are made at it.
    if (recordSpot) lastSpot.Add(h);
    h = h.ForwardCorner();
    if (!h) ThrowIllegalFlips();
  } while (h != e);
  return cur;
}

// Puts record pos back: its two faces and vertex enter the mesh, ConnectFace links them, and the
// flips follow. Both cursors advance only after the replay has returned, and the hooks run last,
// so they see the new pos.
void DuHistory::InsertOne() {
  DuEFace const e = records.data[pos];
  lastRecord = e;
  DuFace* const R = e.Face();
  int const c = e.Tag();
  DuVert* const V = R->vert[c];
  DuFace* const L = R->neigh[prev3(c)].Face();
  if (lastSpotCounter > 0) lastSpot.Flush();
  mesh->AddRLV(R, L, V);
  ConnectFace(e, cornerTable);
  bits.pos = ReplayFlips(e, bits.pos, lastSpotCounter > 0);
  ++pos;
  CallHooks_(insertHooks, this);
}

// Undoes the flips of one record by reading its bits backwards. end is one past its last bit, and
// the result is its first bit. For a first record without flips, end is 4: cur starts at 2, bits 1
// and 0 are read as 0, and 1 is returned.
int DuHistory::UnflipRecord(DuEFace e, int end) {
  aryptr<DuEFace> const table = cornerTable;
  bool const recordSpot = lastSpotCounter > 0;
  DuFace* const R = e.Face();
  int const c = e.Tag();
  DuEFace const last(R, next3(c));
  // Back over the single 0 of the record's last run and the 0 ending the run before it.
  int cur = end - 2;
  if (!R->neigh[prev3(c)]) ThrowIllegalFlips();
  DuEFace g = R->neigh[prev3(c)].Next();
  for (;;) {
    DuEFace const y = g.Slot();
    if (!y) ThrowIllegalFlips();
    while (ReadBit(--cur)) {
      if (recordSpot && g) lastSpot.Add(g.Prev());
      if (!y.Slot()) ThrowIllegalFlips();
      y.Flop(table);
      g = y.Slot();
    }
    // Tested only after the run has been read, so that the flips of the last slot are undone too.
    // The 0 that ended this run lies before the record: it is the end of the previous record or
    // bit 0.
    if (y == last) break;
    g = y.Next();
  }
  return cur + 1;
}

// Mirrors InsertOne in opposite order: flips undone, faces disconnected, then taken off the mesh
// lists. RemRLV is not told which elements to take, so records must leave in the reverse order of
// their insertion.
void DuHistory::RemoveOne() {
  DuEFace const e = records.data[pos - 1];
  lastRecord = e;
  DuFace* const R = e.Face();
  int const c = e.Tag();
  if (lastSpotCounter > 0) lastSpot.Flush();
  bits.pos = UnflipRecord(e, bits.pos);
  --pos;
  DisconnectFace(e, cornerTable);
  mesh->RemRLV();
  // After the removal, R's own link still names the face that now covers its place. The tag 0 is
  // fixed and marks no particular corner.
  if (lastSpotCounter > 0) lastSpot.Add(DuEFace(R->neigh[next3(c)].Face(), 0));
  CallHooks_(removeHooks, this);
}

int DuHistory::Insert(int n) {
  if (!mesh) return pos;
  int const k = n < 0 ? 0 : n < records.count - pos ? n : records.count - pos;
  // Clears the spot of an earlier step even when recording is off; a call that moves nothing
  // leaves it as it was.
  if (k > 0) lastSpot.Flush();
  for (int i = 0; i < k; ++i) InsertOne();
  return pos;
}

int DuHistory::Remove(int n) {
  if (!mesh) return pos;
  int const k = n < 0 ? 0 : n < pos ? n : pos;
  if (k > 0) lastSpot.Flush();
  for (int i = 0; i < k; ++i) RemoveOne();
  return pos;
}

// Takes back a partly replayed insertion and then throws, so control does not return to
// ReplayInsertion. h must be the corner reached just before failBit.
void DuHistory::FailReplay(DuEFace e, DuEFace h, int start, int failBit) {
  aryptr<DuEFace> const table = cornerTable;
  // The bits [start, failBit) were carried out: going back, a 0 moves h back one corner and a
  // 1 undoes one flip.
  for (int b = failBit - 1; b >= start; --b) {
    if (ReadBit(b)) {
      h.Next().Flop(table);
    } else {
      h = h.BackwardCorner();
    }
  }
  DisconnectFace(e, table);
  ThrowIllegalFlips();
}

// Like ReplayFlips, but first refreshes the outer links, as the surroundings may differ from those
// at removal. With test set, each flip is checked before it is made and a failure is rolled back;
// without it, a failure throws at once.
int DuHistory::ReplayInsertion(DuEFace e, int start, bool test) {
  aryptr<DuEFace> const table = cornerTable;
  DuFace* const R = e.Face();
  int const c = e.Tag();
  DuEFace const xl = R->neigh[next3(c)];
  DuEFace const ll = R->neigh[prev3(c)];
  if (!xl || !ll) ThrowIllegalFlips();
  // R and L take over the current outer links of the face that holds their place.
  R->neigh[c] = xl.Face()->neigh[xl.Tag()];
  ll.Face()->neigh[prev3(ll.Tag())] = xl.Face()->neigh[prev3(xl.Tag())];
  ConnectFace(e, table);
  int cur = start;
  DuEFace h = e;
  do {
    for (;;) {
      // Checked ahead of ReadBit, which would throw by itself and leave the flips made so far in
      // place.
      if (test && cur >= bits.capacity) FailReplay(e, h, start, cur);
      if (!ReadBit(cur)) break;
      if (!h.Slot() || (test && !CanFlipNonUMF(h))) {
        if (!test) ThrowIllegalFlips();
        FailReplay(e, h, start, cur);
      }
      ++cur;
      h.Flip(table);
    }
    ++cur;
    DuEFace const next = h.ForwardCorner();
    if (!next) {
      if (!test) ThrowIllegalFlips();
      // The 0 bit was consumed but h did not move, so it must not be undone: if it was bit 7, cur
      // is 8 and the rollback gets 7.
      FailReplay(e, h, start, cur - 1);
    }
    h = next;
  } while (h != e);
  return cur;
}

// Unlike Insert, replays the record before adding anything to the mesh lists. When the replay
// fails, pos, bits.pos and the lists still describe the state before this record; records inserted
// earlier in the same call stay.
int DuHistory::SafeInsert(int n) {
  if (!mesh) return pos;
  int const k = n < 0 ? 0 : n < records.count - pos ? n : records.count - pos;
  for (int i = 0; i < k; ++i) {
    DuEFace const e = records.data[pos];
    DuFace* const R = e.Face();
    int const c = e.Tag();
    DuVert* const V = R->vert[c];
    DuFace* const L = R->neigh[prev3(c)].Face();
    bits.pos = ReplayInsertion(e, bits.pos, true);
    ++pos;
    mesh->AddRLV(R, L, V);
    if (lastSpotCounter > 0) {
      lastSpot.Flush();
      // ReplayInsertion records no spot, so the finished ring is walked once more; the walk also
      // ends at a null corner.
      DuEFace h = e;
      do {
        lastSpot.Add(h);
        h = h.ForwardCorner();
      } while (h && h != e);
    }
    if (insertHooks.count != 0) {
      lastRecord = e;
      CallHooks_(insertHooks, this);
    }
  }
  return pos;
}

// Applies the flips of record i alone, with bitStart as its first bit. Neither pos, bits.pos nor
// the mesh's face and vertex lists are changed.
int DuHistory::Insert(int i, int bitStart) {
  ORV_ASSERT(static_cast<unsigned>(i) < static_cast<unsigned>(records.count));
  DuEFace const e = records.data[i];
  lastRecord = e;
  DuFace* const R = e.Face();
  int const c = e.Tag();
  DuEFace const xl = R->neigh[next3(c)];
  DuEFace const ll = R->neigh[prev3(c)];
  if (!xl || !ll) ThrowIllegalFlips();
  R->neigh[c] = xl.Face()->neigh[xl.Tag()];
  ll.Face()->neigh[prev3(ll.Tag())] = xl.Face()->neigh[prev3(xl.Tag())];
  ConnectFace(e, cornerTable);
  lastSpot.Flush();
  ReplayFlips(e, bitStart, lastSpotCounter > 0);
  CallHooks_(insertHooks, this);
  return 0;
}

// The counterpart of Insert(i, bitStart): bitEnd is one past the record's last bit, and the
// cursors and mesh lists again stay as they are.
int DuHistory::Remove(int i, int bitEnd) {
  ORV_ASSERT(static_cast<unsigned>(i) < static_cast<unsigned>(records.count));
  DuEFace const e = records.data[i];
  lastRecord = e;
  if (lastSpotCounter > 0) lastSpot.Flush();
  UnflipRecord(e, bitEnd);
  DisconnectFace(e, cornerTable);
  if (lastSpotCounter > 0) lastSpot.Add(DuEFace(e.Face()->neigh[next3(e.Tag())].Face(), 0));
  CallHooks_(removeHooks, this);
  return 1;
}

// ---- Log handling.

void DuHistory::Reverse() {
  int const n = records.count;
  if (n == 0) return;
  // Split the bits into the records' runs: each record starts with 3 runs to read and every
  // 1 bit adds one.
  TAry<int> first(n), length(n);
  int cur = 1;
  for (int r = 0; r < n; ++r) {
    first.qAdd(cur);
    // A 0 closes a run and a 1 opens one more, so a record with f flips takes 2f + 3 bits. For 1 0
    // 0 0 0 the counter goes 4, 3, 2, 1, 0, which gives length 5.
    for (int runs = 3; runs > 0; ++cur) runs += ReadBit(cur) ? 1 : -1;
    length.qAdd(cur - first[r]);
  }
  BitList reversed(cur, true);  // all zero, so bit 0 is the leading 0
  int at = 1;
  for (int r = n - 1; r >= 0; --r) {
    // Only the order of the records turns round; the bits within each keep theirs. With lengths 5
    // and 3, the second record moves from bits 6-8 to 1-3 and the first from 1-5 to 4-8.
    copybits(bits.data, first[r], reversed.data, at, length[r]);
    at += length[r];
  }
  reversed.pos = 1;
  reversed.size = cur;
  bits.Swap(reversed);
  for (int a = 0, b = n - 1; a < b; ++a, --b) {
    DuEFace const t = records.data[a];
    records.data[a] = records.data[b];
    records.data[b] = t;
  }
  // Chain the removed records as the insertions will find them.
  DuFace* prevFace = mesh ? mesh->faceList : nullptr;
  DuVert* prevVert = mesh ? mesh->vertList : nullptr;
  // Each record links R to L and L to the R of the record before it; record 0 links to the mesh's
  // current list heads.
  for (int k = 0; k < n; ++k) {
    DuEFace const e = records.data[k];
    DuFace* const R = e.Face();
    DuFace* const L = R->neigh[prev3(e.Tag())].Face();
    DuVert* const V = R->vert[e.Tag()];
    R->next = L;
    L->next = prevFace;
    V->next = prevVert;
    prevFace = R;
    prevVert = V;
  }
  pos = 0;
}

// Gives up the records that are not inserted, freeing their faces and vertices, and cuts the bits
// at the cursor.
void DuHistory::CropRight() {
  if (mesh)
    for (int r = records.count - 1; r >= pos; --r) FreeRecord(records.data[r]);
  records.SetCount(pos);
  bits.size = bits.pos;
}

// Makes the present mesh the new minimum: the inserted records and their bits are forgotten while
// their faces stay in the mesh. The leading 0 at bit 0 is kept.
void DuHistory::CropLeft() {
  if (bits.pos <= 1) return;
  bits.Delete(1, bits.pos - 1);
  int const rest = records.count - pos;
  if (rest > 0)
    std::memmove(static_cast<void*>(records.data), static_cast<void const*>(records.data + pos),
                 sizeof(DuEFace) * rest);
  records.SetCount(rest);
  pos = 0;
}

// Works only with every record inserted and at least one present; otherwise the result is null.
// The record leaves the log, so this history no longer frees its two faces and vertex: they pass
// to the caller.
DuEFace DuHistory::UndoLastVert() {
  if (!mesh || pos == 0 || pos != records.count) return DuEFace();
  Remove(1);
  DuEFace const e = records.data[records.count - 1];
  records.SetCount(records.count - 1);
  bits.size = bits.pos;
  return e;
}

// ---- Copies and queries.

void DuHistory::GetHiddenFaces(PtrTAry<DuFace>& out) const {
  out.Flush();
  out.AbsReserve(2 * records.count);
  for (DuEFace e : records) {
    if (!e) continue;
    out.qAdd(e.Face());
    out.qAdd(e.Face()->next);
  }
}

void DuHistory::GetHiddenVerts(PtrTAry<DuVert>& out) const {
  out.Flush();
  out.AbsReserve(records.count);
  for (DuEFace e : records)
    if (e) out.qAdd(e.CornerVert());
}

// Copies bits, records and position, but not hooks, corner table or last spot. The new history is
// not attached to dst, and the caller receives ownership.
VirtHistory* DuHistory::Clone(PtrTAry<DuFace>& faces, PtrTAry<DuVert>&, DuTriang*, DuTriang* dst) {
  std::unique_ptr<DuHistory> h(new DuHistory(dst, false, false));
  h->bits = bits;
  h->records = records;
  h->pos = pos;
  for (DuEFace& e : h->records) {
    if (!e) continue;
    int const i = e.Face()->index;
    // faces must be ordered by the index of the source faces. An index out of range, negative ones
    // included, or a null entry turns the record into a null handle.
    e = static_cast<unsigned>(i) < static_cast<unsigned>(faces.count) && faces.data[i]
            ? DuEFace(faces.data[i], e.Tag())
            : DuEFace();
  }
  return h.release();
}

void DuHistory::Compact() {
  lastSpot.Compact();
  records.Compact();
  cornerTable.Compact();
  insertHooks.Compact();
  removeHooks.Compact();
  bits.Compact();
}

void DuHistory::AddMemUsage(double& used, double& allocated, double& blocks) const {
  lastSpot.AddMemUsage(used, allocated, blocks);
  records.AddMemUsage(used, allocated, blocks);
  cornerTable.AddMemUsage(used, allocated, blocks);
  insertHooks.AddMemUsage(used, allocated, blocks);
  removeHooks.AddMemUsage(used, allocated, blocks);
  bits.AddMemUsage(used, allocated, blocks);
}

// ---- HistMaxPos.

HistMaxPos::HistMaxPos(VirtHistory* h) : history(h), origPos(-1) {
  if (!h) return;
  origPos = h->GetPos();
  h->SetPos(h->GetMaxPos());
}

HistMaxPos::~HistMaxPos() {
  if (!history) return;
  try {
    history->SetPos(origPos);
  } catch (...) {
    // A destructor never throws; the history stays where it got to.
  }
}

// Restores the position early and lets errors through, unlike the destructor. If SetPos throws,
// history stays set and the destructor tries again.
void HistMaxPos::Reset() {
  if (history) history->SetPos(origPos);
  origPos = -1;
  history = nullptr;
}

// ---- UMFMemStream.

UMFMemStream::~UMFMemStream() {
  // Capacity 0 with data set marks borrowed storage, which is not freed here.
  if (capacity > 0) free_chk(data);
}

void UMFMemStream::Ary(int n) {
  ORV_ASSERT(n >= 0);
  // Shrinking or regrowing within the capacity only changes count. Borrowed storage has capacity
  // 0, so it is kept while n is at most count and replaced as soon as n exceeds it.
  if (n > count && n > capacity) {
    int const bytes = detail::ArrayBytes(n, sizeof(int));
    if (capacity == 0 && data) {
      // Borrowed storage is never reallocated: the entries move into an own block.
      int* own = static_cast<int*>(malloc_chk(bytes));
      if (count > 0) std::memcpy(own, data, sizeof(int) * count);
      data = own;
    } else {
      data = static_cast<int*>(realloc_chk(data, bytes));
    }
    capacity = n;
  }
  count = n;
}

// The two ranges may overlap, for example 3 entries from 0 to 1, hence memmove.
void UMFMemStream::CopyRgn(int from, int to, int n) {
  if (n <= 0) return;
  ORV_ASSERT(from >= 0 && to >= 0 && from + n <= count && to + n <= count);
  std::memmove(data + to, data + from, sizeof(int) * n);
}

// Does not enlarge dst, which must already hold to + n entries. The ranges must not overlap,
// because memcpy is used.
void UMFMemStream::CopyRgn(UMFMemStream& dst, int from, int to, int n) const {
  if (n <= 0) return;
  ORV_ASSERT(from >= 0 && to >= 0 && from + n <= count && to + n <= dst.count);
  std::memcpy(dst.data + to, data + from, sizeof(int) * n);
}

void UMFMemStream::AddMemUsage(double& used, double& allocated, double& blocks) const {
  // Borrowed storage is left out of the totals.
  if (data != nullptr && capacity == 0) return;
  used += static_cast<double>(count) * sizeof(int);
  allocated += static_cast<double>(capacity) * sizeof(int);
  blocks += 1;
}

}  // namespace orv
