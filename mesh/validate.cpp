// Validation of a mesh: history records, vertex spots and bow ties, the gopher.
#include <orv/mesh/validate.h>

#include <orv/core/errorx.h>
#include <orv/mesh/history.h>
#include <orv/mesh/navigation.h>

#include "scoped_marks.h"

namespace orv {

namespace {

char const kBadHistory[] = "Invalid Triangulation: Invalid history!";
char const kBadSpot[] = "Invalid Triangulation: Bad spot";
char const kBadGopher[] = "Invalid Triangulation: Gopher error";

// Throws the message, or logs it as one entry when a log client is registered.
void Report(cstring const& message, bool toThrow) {
  if (toThrow) throw ErrorX(message);
  if (!LogEnabledQ()) return;
  cstring& entry = lock_log();
  entry << message << "\r\n";
  unlock_log(entry);
}

// Moves a history back to a position on every path out of the check.
class PosRestore {
 public:
  PosRestore(DuHistory* h, int pos) : m_history(h), m_pos(pos) {}
  ~PosRestore() {
    try {
      m_history->SetPos(m_pos);
    } catch (...) {
      // A destructor never throws; the history stays where the replay got to.
    }
  }
  PosRestore(PosRestore const&) = delete;
  PosRestore& operator=(PosRestore const&) = delete;

 private:
  DuHistory* m_history;
  int m_pos;
};

void CheckHistoryRecords(DuHistory* h, bool toThrow) {
  PosRestore restore(h, h->GetPos());
  h->SetPos(0);
  for (int i = 0; i < h->records.count; ++i) {
    DuEFace const e = h->records.data[i];
    DuFace* const R = e.Face();
    DuFace* const L = R ? R->neigh[prev3(e.Tag())].Face() : nullptr;
    // A record found invalid is not replayed: the replay would follow its broken links.
    if (!L || R->next != L) return Report(kBadHistory, toThrow);
    try {
      h->Insert(1);
    } catch (ErrorX const&) {
      return Report(kBadHistory, toThrow);
    }
  }
}

// The spots, with corner marks b[0..2]; false after a bad spot was reported.
class SpotChecker {
 public:
  SpotChecker(DuTriang* t, bool toThrow)
      : m_mesh(t), m_throw(toThrow), m_marks(t, 3), m_span(t->GetVIndSpan()) {
    uint32_t const low = m_marks.Bits() & ~(m_marks.Bits() << 1);
    m_b[0] = low;
    m_b[1] = low << 1;
    m_b[2] = low << 2;
  }

  void Run() {
    TAry<int> count(m_span, true, 0);
    bool nullLink = false, oneWay = false;
    for (DuFace* f = m_mesh->faceList; f; f = f->next) {
      for (int k = 0; k < 3; ++k) {
        nullLink = nullLink || !f->neigh[k];
        oneWay = oneWay || (f->neigh[k] && !DuEFace(f, k).IsMutual());
      }
      if (f->flags & kDuRemoved) continue;
      for (int c = 0; c < 3; ++c) {
        int const idx = f->vert[c]->index;
        if (idx >= m_span) return Report(kBadSpot, m_throw);  // a vertex outside the list
        if (idx >= 0) ++count.data[idx];
      }
    }
    // The ring form has no null link, and its border fans and splices make one-way links; a mesh
    // with umfMode and only mutual links is in the non-manifold form (a closed one is both).
    bool const ring = m_mesh->umfMode && !nullLink && oneWay;
    int bowTies = 0;
    for (DuFace* f = m_mesh->faceList; f; f = f->next) {
      if (!ring && (f->flags & kDuRemoved)) continue;
      for (int c = 0; c < 3; ++c) {
        int const idx = f->vert[c]->index;
        if (idx < 0 || Marked(DuEFace(f, c))) continue;
        int const visited = ring ? WalkRing(DuEFace(f, c)) : WalkFan(DuEFace(f, c));
        if (visited < 0) return Report(kBadSpot, m_throw);
        count.data[idx] -= visited;
        // The non-manifold form keeps several fans per vertex.
        if (count.data[idx] > 0 && (ring || !m_mesh->umfMode)) ++bowTies;
      }
    }
    if (bowTies != 0) {
      cstring message("Invalid Triangulation: ");
      message << bowTies << " bow ties";
      Report(message, m_throw);
    }
  }

 private:
  bool Marked(DuEFace corner) const { return (corner.Face()->flags & m_b[corner.Tag()]) != 0; }
  void Mark(DuEFace corner) { corner.Face()->flags |= m_b[corner.Tag()]; }

  // The cycle of e's vertex index; its number of corners, -1 for a bad spot (a corner met twice,
  // a corner of another index, a null link).
  int WalkRing(DuEFace e) {
    int const idx = e.CornerVert()->index;
    DuEFace const start = e.CornerToSpot();
    DuEFace h = start;
    int n = 0;
    do {
      DuEFace const corner = h.SpotToCorner();
      if (Marked(corner) || corner.CornerVert()->index != idx) return -1;
      Mark(corner);
      ++n;
      h = h.SpotSucc();
      if (!h) return -1;
    } while (h != start);
    return n;
  }

  // The fan of e's vertex record, from its first corner; -1 for a bad spot.
  int WalkFan(DuEFace e) {
    DuVert const* const v = e.CornerVert();
    DuFace* const F = e.Face();
    int const c = e.Tag();
    // Back to the first corner of an open fan, or round a closed one.
    DuEFace const back(F, next3(c));
    DuEFace b = back;
    DuEFace x = F->neigh[prev3(c)];
    detail::WalkGuard guard;
    while (x && x != back) {
      if (guard.Repeats(x)) return -1;
      b = x;
      x = b.Face()->neigh[next3(b.Tag())];
    }
    DuEFace const first = b.Next();
    DuEFace const stop = x ? first : DuEFace();
    DuEFace h = first;
    int n = 0;
    do {
      DuEFace const corner = h.SpotToCorner();
      if (Marked(corner) || corner.CornerVert() != v) return -1;
      Mark(corner);
      ++n;
      h = h.SpotSucc();
    } while (h && h != stop);
    return n;
  }

  DuTriang* m_mesh;
  bool m_throw;
  detail::ClearedFaceFlag m_marks;
  int m_span;
  uint32_t m_b[3];
};

}  // namespace

void CheckSpots(DuTriang* t, CheckTriangFlags flags) {
  SpotChecker(t, flags.Has(CheckThrow)).Run();
}

void CheckTriang(DuTriang* t, CheckTriangFlags flags, int n) {
  if (n == 0) flags |= CheckReserved;
  bool const toThrow = flags.Has(CheckThrow);
  if (flags.Has(CheckHistory) && t->history.p && t->history->GetTypeTag() == DuHistory::kTypeTag) {
    if (auto* h = dynamic_cast<DuHistory*>(t->history.p)) CheckHistoryRecords(h, toThrow);
  }
  CheckSpots(t, flags);
  if (t->gopher) {
    bool found = false;
    for (DuFace* f = t->faceList; f && !found; f = f->next)
      found = f == t->gopher && !(f->flags & kDuRemoved);
    if (!found) Report(kBadGopher, toThrow);
  }
}

}  // namespace orv
