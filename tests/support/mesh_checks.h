// An independent soundness check of a DuTriang for tests, and a snapshot of a mesh's records to
// compare two states record by record.
//
//   EXPECT_TRUE(orv::test::IsSound(mesh));                       // manifold form
//   EXPECT_TRUE(orv::test::IsSound(mesh, orv::test::Form::kRing));
//   orv::test::Snapshot before(mesh);
//   ... edit and undo ...
//   EXPECT_EQ(before, orv::test::Snapshot(mesh));
//
// The check is written without the library's validator, so that it can judge the validator too;
// IsSound also runs the validator (CheckTriang with CheckThrow) and fails when it objects.
#ifndef ORV_TESTS_SUPPORT_MESH_CHECKS_H
#define ORV_TESTS_SUPPORT_MESH_CHECKS_H

#include <orv/core/errorx.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/validate.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace orv::test {

enum class Form {
  kManifold,     // links mutual and consistent, null at borders, one fan per vertex record
  kNonManifold,  // the same links, a vertex record may have several fans
  kRing,         // no null link; the corners of each vertex index form one cycle
};

inline bool Consistent(DuFace const* F, int k, DuEFace l) {
  DuFace const* G = l.Face();
  int const j = l.Tag();
  return F->vert[next3(k)] == G->vert[prev3(j)] && F->vert[prev3(k)] == G->vert[next3(j)];
}

// Lists, records and links as the form requires; the first problem found is the message.
inline ::testing::AssertionResult IsSoundOwn(DuTriang const& t, Form form);

// IsSoundOwn, and the library's own validator agrees.
inline ::testing::AssertionResult IsSound(DuTriang const& t, Form form = Form::kManifold) {
  ::testing::AssertionResult own = IsSoundOwn(t, form);
  if (!own) return own;
  try {
    CheckTriang(const_cast<DuTriang*>(&t), CheckThrow, 1);
  } catch (ErrorX const& e) {
    return ::testing::AssertionFailure()
           << "the validator says: " << std::string(e.message.GetChars());
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult IsSoundOwn(DuTriang const& t, Form form) {
  auto fail = [](std::string const& what) { return ::testing::AssertionFailure() << what; };
  std::set<DuVert const*> verts;
  int nv = 0;
  for (DuVert const* v = t.vertList; v; v = v->next) {
    if (++nv > t.nVerts) return fail("vertex list longer than its count");
    verts.insert(v);
  }
  if (nv != t.nVerts)
    return fail("vertex count " + std::to_string(t.nVerts) + ", list " + std::to_string(nv));
  std::set<DuFace const*> faces;
  int nf = 0;
  for (DuFace const* f = t.faceList; f; f = f->next) {
    if (++nf > t.nFaces) return fail("face list longer than its count");
    faces.insert(f);
  }
  if (nf != t.nFaces)
    return fail("face count " + std::to_string(t.nFaces) + ", list " + std::to_string(nf));
  if (t.gopher && !faces.count(t.gopher)) return fail("gopher not in the face list");
  // Corners per vertex record and per vertex index.
  std::map<DuVert const*, int> cornersOf;
  std::map<int, int> cornersOfIndex;
  for (DuFace const* f = t.faceList; f; f = f->next) {
    std::ostringstream id;
    id << "face " << f->index << ": ";
    for (int k = 0; k < 3; ++k) {
      if (!f->vert[k] || !verts.count(f->vert[k])) return fail(id.str() + "vertex not listed");
      ++cornersOf[f->vert[k]];
      ++cornersOfIndex[f->vert[k]->index];
    }
    if (f->vert[0] == f->vert[1] || f->vert[1] == f->vert[2] || f->vert[0] == f->vert[2])
      return fail(id.str() + "a vertex twice");
    for (int k = 0; k < 3; ++k) {
      DuEFace const l = f->neigh[k];
      if (!l) {
        if (form == Form::kRing) return fail(id.str() + "null link in the ring form");
        continue;
      }
      if (!faces.count(l.Face())) return fail(id.str() + "link to a face not listed");
      bool const mutual = l.Face()->neigh[l.Tag()] == DuEFace(const_cast<DuFace*>(f), k);
      if (form != Form::kRing) {
        if (!mutual) return fail(id.str() + "link not mutual");
        if (!Consistent(f, k, l)) return fail(id.str() + "link not consistent");
      } else {
        if (mutual && !Consistent(f, k, l)) return fail(id.str() + "mutual link not consistent");
        // Slot k is the ring link of the corner at vert[prev k]; it names the next corner of
        // the same vertex index.
        DuVert const* here = f->vert[prev3(k)];
        DuVert const* there = l.Face()->vert[next3(l.Tag())];
        if (here->index != there->index) return fail(id.str() + "ring link to another vertex");
      }
    }
  }
  if (form == Form::kRing) {
    // Following ring links from a corner visits every corner of its index once.
    std::set<std::pair<DuFace const*, int>> seen;
    for (DuFace* f = t.faceList; f; f = f->next)
      for (int c = 0; c < 3; ++c) {
        if (seen.count({f, c})) continue;
        int const idx = f->vert[c]->index;
        int const want = cornersOfIndex[idx];
        DuEFace const start(f, prev3(c));
        DuEFace h = start;
        int n = 0;
        do {
          if (++n > want) return fail("ring of vertex " + std::to_string(idx) + " too long");
          seen.insert({h.Face(), next3(h.Tag())});
          h = h.SpotSucc();
        } while (h != start);
        if (n != want) return fail("ring of vertex " + std::to_string(idx) + " misses corners");
      }
  } else if (form == Form::kManifold) {
    // Each vertex record has one fan: walking back to the fan's start and then forward covers
    // every corner of the record.
    std::set<DuVert const*> done;
    for (DuFace* f = t.faceList; f; f = f->next)
      for (int c = 0; c < 3; ++c) {
        DuVert const* v = f->vert[c];
        if (done.count(v)) continue;
        done.insert(v);
        int const want = cornersOf[v];
        DuEFace first(f, c);
        int guard = 0;
        for (DuEFace b = first.BackwardCorner(); b && b != DuEFace(f, c); b = b.BackwardCorner()) {
          first = b;
          if (++guard > want) return fail("fan walk does not end");
        }
        int n = 0;
        DuEFace h = first;
        do {
          if (++n > want) return fail("fan walk does not end");
          h = h.ForwardCorner();
        } while (h && h != first);
        if (n != want) return fail("vertex " + std::to_string(v->index) + " has more than one fan");
      }
  }
  return ::testing::AssertionSuccess();
}

// The records of a mesh and their fields, keyed by record address (list order ignored), with
// links and vertices given as record addresses too.
struct Snapshot {
  struct Face {
    int index;
    uint32_t flags;
    uintptr_t neigh[3];
    DuVert const* vert[3];
    bool operator==(Face const& o) const {
      return index == o.index && flags == o.flags && std::equal(neigh, neigh + 3, o.neigh) &&
             std::equal(vert, vert + 3, o.vert);
    }
  };
  std::map<DuFace const*, Face> faces;
  std::map<DuVert const*, std::pair<int, uint32_t>> verts;

  explicit Snapshot(DuTriang const& t) {
    for (DuFace const* f = t.faceList; f; f = f->next) {
      Face r{f->index, f->flags, {}, {}};
      for (int k = 0; k < 3; ++k) {
        r.neigh[k] = f->neigh[k].Bits();
        r.vert[k] = f->vert[k];
      }
      faces[f] = r;
    }
    for (DuVert const* v = t.vertList; v; v = v->next) verts[v] = {v->index, v->flags};
  }
  bool operator==(Snapshot const& o) const { return faces == o.faces && verts == o.verts; }
};

inline std::ostream& operator<<(std::ostream& os, Snapshot const& s) {
  return os << "{" << s.faces.size() << " faces, " << s.verts.size() << " vertices}";
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_MESH_CHECKS_H
