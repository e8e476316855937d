/*
 * Checks how a layer of parts over a triangle mesh hands out, groups, merges, copies and measures
 * its parts, and how single parts compare, hash and copy their properties. PartsMesh builds a mesh
 * of bare faces with a layer owned by it, and turns grouped faces back into indices that can be
 * compared. Mappings are a mock that writes to a MappingLog, so clones, rescales and destruction
 * show up as counters, while textures are real and followed through their reference counts.
 * Several tests are one running sequence: the counts expected late in a test rest on its earlier
 * steps, so a step added or moved changes the numbers after it.
 */
#include <orv/mesh/parts.h>

#include <orv/core/errorx.h>
#include <orv/mesh/history.h>
#include <orv/mesh/propspan.h>
#include <orv/mesh/snapwatch.h>

#include "support/layer_meshes.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

using orv::DuFace;
using orv::DuTriang;
using orv::FColor;
using orv::IPoint;
using orv::ObjPart;
using orv::ObjParts;
using orv::PartMask;
using orv::refptr;
using orv::TAry;
using orv::TxtInfo;

// What a mapping saw.
struct MappingLog {
  // Constructions minus destructions, clones included; back at 0 it shows that no mapping leaked
  // or was deleted twice.
  int live = 0;
  int clones = 0;
  int rescales = 0;
  int xforms = 0;
  // The sizes of the latest Rescale only; an earlier call's sizes are overwritten.
  IPoint oldSize{0, 0};
  IPoint newSize{0, 0};
};

// A mapping without geometry. Its id decides equality, its size feeds the rescale and hash tests,
// and each event goes to the shared log.
class MockMapping : public orv::IProjMapping {
 public:
  MockMapping(MappingLog* log, int id, IPoint size) : m_log(log), m_id(id), m_size(size) {
    ++m_log->live;
  }
  ~MockMapping() override { --m_log->live; }
  void* CastTo(orv::_GUID const&) override { return nullptr; }
  void Clone(IProjMapping** out) const override {
    // The copy's constructor raises live as well, so one clone moves both counters. The copy keeps
    // the id and therefore compares equal to its source.
    ++m_log->clones;
    *out = new MockMapping(m_log, m_id, m_size);
  }
  bool IsEqual(IProjMapping const* other) const override {
    // Gives null for a null pointer or another mapping class, so both compare unequal instead of
    // failing. The size plays no part in equality.
    auto const* m = dynamic_cast<MockMapping const*>(other);
    return m && m->m_id == m_id;
  }
  void ComputeTxtCoords(orv::DuTrans*, int, orv::bitptr*) override {}
  float ApplyXForm(orv::CTransform const&) override { return static_cast<float>(++m_log->xforms); }
  float Rescale(IPoint const& o, IPoint const& n) override {
    ++m_log->rescales;
    m_log->oldSize = o;
    m_log->newSize = n;
    return 0;
  }
  IPoint GetSize() const override { return m_size; }
  void AddMemUsage(double& used, double& allocated, double& buffers) const override {
    // Figures that differ from each other, so that a memory test can tell which total each one
    // went into.
    used += 1000, allocated += 2000, buffers += 1;
  }
  orv::FPoint Project(orv::FVector const&) const override { return orv::FPoint(0, 0); }

 private:
  MappingLog* m_log;
  int m_id;
  IPoint m_size;
};

// Without a positive width no image is created. The returned refptr holds one reference, so Count
// starts at 1 and each part that takes the texture adds one.
refptr<TxtInfo> Texture(int w = 0, int h = 0) {
  refptr<TxtInfo> t = new TxtInfo;
  if (w > 0) t->CreateSnap(w, h, 3);
  return t;
}

// Takes a raw pointer, so the call itself does not add to the number it reads.
int Count(TxtInfo* t) { return t->count.load(); }

// A parts layer over a mesh of n unlinked faces with indices 0 .. n - 1 (index i heads the list
// last, so list order is n - 1, ..., 0).
struct PartsMesh {
  DuTriang mesh;
  // Declared after mesh, so it is destroyed first and its owner pointer stays valid for its whole
  // life.
  ObjParts layer;
  std::vector<DuFace*> faces;
  // Face i gets the index i * indexStep; a step above 1 leaves gaps, as in a mesh whose indices
  // are not dense. Ten faces with step 3 have the indices 0, 3, ... 27.
  explicit PartsMesh(int n, int indexStep = 1) {
    // One vertex serves as all three corners of all faces: these tests look at list order, flags
    // and indices, not at geometry.
    orv::DuVert* v = mesh.AddNewVert(0, 0);
    for (int i = 0; i < n; ++i) {
      DuFace* f = mesh.AddNewFace(0, i * indexStep);
      f->setverts(v, v, v);
      faces.push_back(f);
    }
    layer.owner = &mesh;
  }
  // Parts for the faces: one default part per distinct id, partIds set by face index.
  void Assign(std::vector<int> const& ids) {
    // Starts at 0, the part a new layer already has. AddPart is also what gives partIds its
    // entries, so on a new layer the list must name a part above 0 for the last loop to have
    // entries to write.
    int most = 0;
    for (int id : ids) most = id > most ? id : most;
    while (layer.parts.count <= most) layer.AddPart();
    // Stored by the face's index, not its place in the list: with step 5, ids[1] goes to
    // partIds[5].
    for (size_t i = 0; i < ids.size(); ++i) layer.partIds[faces[i]->index] = ids[i];
  }
  // Returns the face indices in grouped order. On request ends receives, for each part, the
  // position just past its last face: {1, 3} means part 0 owns entry 0 and part 1 owns entries 1
  // and 2.
  std::vector<int> Grouped(int skip = 0, std::vector<int>* ends = nullptr) {
    orv::PtrTAry<DuFace> out;
    TAry<int> e;
    layer.GetParts(out, e, skip);
    if (ends) ends->assign(e.begin(), e.end());
    std::vector<int> idx;
    for (DuFace* f : out) idx.push_back(f->index);
    return idx;
  }
};

TEST(ObjPartsTest, NewLayerAndFlushHoldOneDefaultPart) {
  ObjParts l;
  EXPECT_EQ(l.parts.count, 1);
  EXPECT_EQ(l.owner, nullptr);
  EXPECT_EQ(l.tcs.count + l.partIds.count + l.tcIdx.count, 0);
  EXPECT_EQ(l.parts[0].clientTag, -1);
  EXPECT_EQ(l.parts[0].clientFlag, 0);
  EXPECT_TRUE(l.parts[0].mat.mask.IsEmpty());
  l.AddPart().name = "x";
  l.partIds.Add(1);
  l.tcs.Add(orv::FPoint(1, 2));
  l.tcIdx.Add(orv::IVector(0, 0, 0));
  // Taken while the array holds an entry, so the check after Flush can tell emptied storage from
  // freed storage.
  int const capacity = l.tcs.capacity;
  l.Flush();
  EXPECT_EQ(l.parts.count, 1);
  EXPECT_TRUE(l.parts[0].name.IsEmpty());
  EXPECT_EQ(l.tcs.count + l.partIds.count + l.tcIdx.count, 0);
  EXPECT_EQ(l.tcs.capacity, capacity);  // storage kept
}

TEST(ObjPartsTest, AddPartGivesEveryFaceAPartIdFirst) {
  struct Row {
    char const* name;
    int faces;
    int step;
    // The ids wanted: the highest face index plus one, not the number of faces. Ten faces with
    // step 3 end at index 27 and need 28.
    int ids;
  } const rows[] = {
      {"10 faces", 10, 1, 10}, {"sparse indices 0, 3, ... 27", 10, 3, 28}, {"no faces", 0, 1, 0}};
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    PartsMesh m(row.faces, row.step);
    orv::ObjPart& p = m.layer.AddPart();
    EXPECT_EQ(&p, &m.layer.parts[1]);
    EXPECT_EQ(m.layer.parts.count, 2);
    ASSERT_EQ(m.layer.partIds.count, row.ids);
    for (int id : m.layer.partIds) EXPECT_EQ(id, 0);
    m.layer.AddPart();  // the ids exist already: unchanged
    EXPECT_EQ(m.layer.partIds.count, row.ids);
  }
  // With a history below its finest position, the ids cover every face it can bring back.
  orv::test::LayeredMesh h(orv::test::Icosphere(2));
  // Read before coarsening, while all faces are still in the mesh; afterwards the history holds
  // some of them.
  int const full = h.mesh.nFaces;
  ASSERT_GT(orv::test::CoarsenWithHistory(h.mesh, 5), 0);
  ObjParts l;
  l.owner = &h.mesh;
  l.AddPart();
  EXPECT_EQ(l.partIds.count, full);
}

TEST(ObjPartsTest, GetPartsGroupsFacesByPart) {
  // List order is 2, 1, 0; parts by face index.
  {
    SCOPED_TRACE("one part, one face skipped");
    PartsMesh m(2);
    // The same bit is passed as skip below, so face 0 is left out of both the faces and the ends,
    // and only face 1 remains.
    m.faces[0]->flags |= 0x40;
    std::vector<int> ends;
    EXPECT_EQ(m.Grouped(0x40, &ends), std::vector<int>({1}));
    EXPECT_EQ(ends, std::vector<int>({1}));
  }
  {
    SCOPED_TRACE("parts 1, 0, 1 in list order");
    PartsMesh m(3);
    m.Assign({1, 0, 1});  // faces 2 and 0 in part 1, face 1 in part 0
    std::vector<int> ends;
    // The list gives part 1 the faces 2, then 0, and they come out as 0, 2: with ids present, a
    // part's faces stand in reverse list order.
    EXPECT_EQ(m.Grouped(0, &ends), std::vector<int>({1, 0, 2}));  // part 1 reversed
    EXPECT_EQ(ends, std::vector<int>({1, 3}));
  }
  {
    SCOPED_TRACE("one part: list order without ids, reversed with ids covering the faces");
    PartsMesh m(3);
    EXPECT_EQ(m.Grouped(), std::vector<int>({2, 1, 0}));
    // All ids are 0, so the grouping itself is unchanged; the mere presence of ids covering the
    // faces turns the order round.
    m.layer.partIds.SetSize(3);
    m.layer.partIds.Fill(0);
    EXPECT_EQ(m.Grouped(), std::vector<int>({0, 1, 2}));
  }
  {
    SCOPED_TRACE("sparse face indices");
    PartsMesh m(4, 5);  // indices 0, 5, 10, 15
    // Indices 0 and 10 go to part 2, 5 to part 0 and 15 to part 1. Reading the ids by list
    // position instead of face index would give other groups.
    m.Assign({2, 0, 2, 1});
    std::vector<int> ends;
    EXPECT_EQ(m.Grouped(0, &ends), std::vector<int>({5, 15, 0, 10}));
    EXPECT_EQ(ends, std::vector<int>({1, 2, 4}));
  }
  {
    SCOPED_TRACE("faces without an id are in part 0, bad ids the nearest part");
    PartsMesh m(4);
    m.Assign({1, 1, 1, 1});
    m.layer.partIds.SetSize(2);  // faces 2 and 3 lost their ids
    m.layer.partIds[1] = 7;      // beyond the last part
    m.layer.partIds[0] = -3;     // below the first
    std::vector<int> ends;
    // Face 0 with id -3 counts as part 0, face 1 with id 7 as part 1, the last one, and faces 2
    // and 3 fall back to part 0. That makes three faces in part 0 and one in part 1, hence the
    // ends 3 and 4.
    EXPECT_EQ(m.Grouped(0, &ends), std::vector<int>({0, 2, 3, 1}));
    EXPECT_EQ(ends, std::vector<int>({3, 4}));
  }
  {
    SCOPED_TRACE("views too small, no parts");
    PartsMesh m(3);
    // Two places for three faces. The ends view has room for the single part, so the face view is
    // the one that makes the call throw.
    DuFace* room[2];
    int ends[1];
    orv::aryptr<DuFace*> fv(room, 2);
    orv::aryptr<int> ev(ends, 1);
    EXPECT_THROW(m.layer.qGetParts(fv, ev, 0), orv::ErrorX);
    // Without parts the same short views are no error: they come back empty, and the face view
    // gives up its pointer as well.
    m.layer.parts.Flush();
    m.layer.qGetParts(fv, ev, 0);
    EXPECT_EQ(fv.count, 0);
    EXPECT_EQ(fv.data, nullptr);
    EXPECT_EQ(ev.count, 0);
  }
}

TEST(ObjPartsTest, ShrinkPartsMergesEqualPartsAndDropsUnusedOnes) {
  {
    SCOPED_TRACE("A, B, A' all used");
    PartsMesh m(4);
    m.Assign({0, 1, 2, 1});
    m.layer.parts[0].name = "A";
    m.layer.parts[1].name = "B";
    // Equal in all properties to part 0, so the two merge into the lower one: face 2's id changes
    // from 2 to 0 while B keeps number 1.
    m.layer.parts[2].name = "A";
    m.layer.ShrinkParts();
    ASSERT_EQ(m.layer.parts.count, 2);
    EXPECT_EQ(m.layer.parts[1].name, "B");
    EXPECT_EQ(std::vector<int>(m.layer.partIds.begin(), m.layer.partIds.end()),
              std::vector<int>({0, 1, 0, 1}));
  }
  {
    SCOPED_TRACE("a part only removed faces use is dropped, the rest renumbered");
    PartsMesh m(4);
    // No face uses part 0 and only the face removed below uses part 1. Both go, so part 2 becomes
    // 0 and part 3 becomes 1.
    m.Assign({3, 1, 2, 3});
    m.layer.parts[1].name = "only removed";
    m.layer.parts[2].name = "two";
    m.layer.parts[3].name = "three";
    m.faces[1]->flags |= orv::kDuRemoved;
    m.layer.ShrinkParts();
    ASSERT_EQ(m.layer.parts.count, 2);
    EXPECT_EQ(m.layer.parts[0].name, "two");
    // The removed face's id pointed at a dropped part: it becomes 0 instead of garbage.
    EXPECT_EQ(std::vector<int>(m.layer.partIds.begin(), m.layer.partIds.end()),
              std::vector<int>({1, 0, 0, 1}));
  }
  {
    SCOPED_TRACE("no faces: one default part, no ids");
    PartsMesh m(0);
    // Leaves a named part and a stray id behind, so that the reset to a single default part has
    // something to undo.
    m.layer.AddPart().name = "x";
    m.layer.partIds.Add(1);
    m.layer.ShrinkParts();
    EXPECT_EQ(m.layer.parts.count, 1);
    EXPECT_TRUE(m.layer.parts[0].name.IsEmpty());
    EXPECT_EQ(m.layer.partIds.count, 0);
  }
  {
    SCOPED_TRACE("one part left: no ids");
    PartsMesh m(3, 4);
    m.Assign({1, 1, 1});
    m.layer.ShrinkParts();
    EXPECT_EQ(m.layer.parts.count, 1);
    // A layer with one part needs no ids, since a face without an id belongs to part 0.
    EXPECT_EQ(m.layer.partIds.count, 0);
  }
}

TEST(ObjPartsTest, ShrinkPartsKeepsPartsOfFacesTheHistoryHolds) {
  orv::test::LayeredMesh h(orv::test::Icosphere(2));
  int const full = h.mesh.nFaces;
  ASSERT_GT(orv::test::CoarsenWithHistory(h.mesh, 5), 0);
  ObjParts l;
  l.owner = &h.mesh;
  l.AddPart().name = "held";
  // Every face the history holds goes to part 1; the listed ones stay in part 0.
  TAry<bool> listed(full, true, false);
  for (DuFace* f = h.mesh.faceList; f; f = f->next) listed[f->index] = true;
  for (int i = 0; i < full; ++i)
    if (!listed[i]) l.partIds[i] = 1;
  // To a walk over the face list alone part 1 would look unused. Dropping it would lose the part
  // of faces that the history can still bring back.
  l.ShrinkParts();
  ASSERT_EQ(l.parts.count, 2);
  EXPECT_EQ(l.parts[1].name, "held");
  EXPECT_EQ(l.partIds.count, full);
}

TEST(ObjPartsTest, ShrinkPartsFreesTextureCoordinatesOnlyWithoutTextures) {
  for (bool textured : {false, true}) {
    SCOPED_TRACE(textured);
    PartsMesh m(2);
    m.Assign({0, 1});
    m.layer.parts[1].name = "second";  // not merged with the first
    refptr<TxtInfo> t = Texture();
    // Part 0 stays untextured in both rounds; one textured part is enough to keep the coordinates
    // of the whole layer.
    if (textured) m.layer.parts[1].SetTexture(t);
    m.layer.tcs.Add(orv::FPoint(0, 0));
    m.layer.tcIdx.Add(orv::IVector(0, 0, 0));
    m.layer.ShrinkParts();
    EXPECT_EQ(m.layer.parts.count, 2);
    EXPECT_EQ(m.layer.tcs.count, textured ? 1 : 0);
    // Without a texture the triples must give back their storage too, hence capacity rather than
    // count.
    EXPECT_EQ(m.layer.tcIdx.capacity, textured ? m.layer.tcIdx.capacity : 0);
  }
}

TEST(ObjPartTest, CopiesShareTexturesAndCloneTheMapping) {
  MappingLog log;
  refptr<TxtInfo> t = Texture(), b = Texture();
  {
    ObjPart p;
    p.SetTexture(t);
    p.SetTxt(orv::TxtBumpmap, b);
    p.mapping = new MockMapping(&log, 1, IPoint(8, 8));
    p.name = "p";
    p.clientTag = 5;
    // One reference from t and one from p; each further part that shares the texture adds one.
    EXPECT_EQ(Count(t), 2);
    ObjPart q(p);
    EXPECT_EQ(Count(t), 3);
    EXPECT_EQ(Count(b), 3);
    EXPECT_EQ(log.live, 2);
    // Each part owns its mapping alone, so a copy needs its own object; sharing the pointer would
    // destroy it twice.
    EXPECT_NE(q.mapping, p.mapping);
    EXPECT_EQ(q.name, "p");
    EXPECT_EQ(q.clientTag, 5);

    ObjPart r;
    r.mapping = new MockMapping(&log, 2, IPoint(1, 1));
    r = p;  // the old mapping goes, the textures are shared
    // Still three, one each for p, q and r: the mapping that r had before was destroyed when the
    // clone replaced it.
    EXPECT_EQ(log.live, 3);
    EXPECT_EQ(Count(t), 4);
    // Releasing the old mapping before cloning would destroy the very object to be cloned, so the
    // counters must not move here.
    r = r;  // nothing at all
    EXPECT_EQ(log.clones, 2);
    EXPECT_EQ(Count(t), 4);
    r.SetTxt(orv::TxtBumpmap, nullptr);
    // Four holders before the call (b, p, q, r), three after r lets go.
    EXPECT_EQ(Count(b), 3);
  }
  EXPECT_EQ(log.live, 0);
  EXPECT_EQ(Count(t), 1);
  EXPECT_EQ(Count(b), 1);
}

TEST(ObjPartTest, TextureSlotsByType) {
  refptr<TxtInfo> t = Texture(), l = Texture(), b = Texture();
  ObjPart p;
  p.SetTxt(orv::TxtTexture, t);
  p.SetTxt(orv::TxtLightmap, l);
  p.SetTxt(orv::TxtBumpmap, b);
  p.SetTxt(static_cast<orv::TextureType>(7), l);  // ignored
  EXPECT_EQ(p.GetTxt(orv::TxtTexture), t.Get());
  EXPECT_EQ(p.GetTxt(orv::TxtLightmap), l.Get());
  EXPECT_EQ(p.GetTxt(orv::TxtBumpmap), b.Get());
  EXPECT_EQ(p.GetTxt(static_cast<orv::TextureType>(0)), t.Get());  // other values: the texture
  EXPECT_EQ(p.GetSelTxt(orv::TxtLightmap), l.Get());
  l->enabled = false;
  // The slot keeps the disabled texture, and only this selecting getter hides it.
  EXPECT_EQ(p.GetSelTxt(orv::TxtLightmap), nullptr);
  // The variable and the lightmap slot. The ignored call with type 7 also passed l and must not
  // have taken a reference.
  EXPECT_EQ(Count(l), 2);
}

TEST(ObjPartTest, SetTextureRescalesTheMappingUnlessWatched) {
  MappingLog log;
  refptr<TxtInfo> small = Texture(16, 8), big = Texture(64, 32), watched = Texture(4, 4);
  // Has to come before the texture is given to the part, because SetTexture decides at that moment
  // whether to rescale.
  orv::InstallSnapSizeWatcher(watched);
  ObjPart p;
  p.mapping = new MockMapping(&log, 1, IPoint(100, 50));
  p.SetTexture(small);  // no texture before: from the mapping's own size
  EXPECT_EQ(log.rescales, 1);
  EXPECT_EQ(log.oldSize, IPoint(100, 50));
  EXPECT_EQ(log.newSize, IPoint(16, 8));
  p.SetTexture(small);  // the same: nothing
  EXPECT_EQ(log.rescales, 1);
  p.SetTexture(big);
  EXPECT_EQ(log.oldSize, IPoint(16, 8));
  EXPECT_EQ(log.newSize, IPoint(64, 32));
  p.SetTexture(watched);  // a watched texture keeps its own record: no rescale
  EXPECT_EQ(log.rescales, 2);
  EXPECT_EQ(p.texture, watched.Get());
  EXPECT_EQ(Count(big), 1);
  p.SetTexture(nullptr);  // no texture: no mapping either
  EXPECT_EQ(p.mapping, nullptr);
  // The mapping is gone although p still exists, so SetTexture destroyed it and not the part's
  // destructor.
  EXPECT_EQ(log.live, 0);
  // Only the variable is left: the part released the texture, and the installed watcher holds no
  // counted reference.
  EXPECT_EQ(Count(watched), 1);
}

TEST(PartPropertiesTest, CompatibleMaskPerProperty) {
  MappingLog log;
  refptr<TxtInfo> t1 = Texture(), t2 = Texture();
  // Both sides start with the same non-empty name, so that the name rows can change a letter or
  // the length alone.
  auto part = [&] {
    ObjPart p;
    p.name = "n";
    return p;
  };
  struct Row {
    char const* name;
    // A plain function pointer, so the lambdas in the table capture nothing and get the texture
    // and the log as arguments.
    void (*edit)(ObjPart&, TxtInfo*, MappingLog*);
    unsigned lost;  // the properties that differ afterwards
  } const rows[] = {
      {"nothing", [](ObjPart&, TxtInfo*, MappingLog*) {}, 0},
      {"texture", [](ObjPart& p, TxtInfo* t, MappingLog*) { p.SetTexture(t); }, orv::PartTexture},
      {"lightmap", [](ObjPart& p, TxtInfo* t, MappingLog*) { p.SetTxt(orv::TxtLightmap, t); },
       orv::PartLightmap},
      {"bumpmap", [](ObjPart& p, TxtInfo* t, MappingLog*) { p.SetTxt(orv::TxtBumpmap, t); },
       orv::PartBumpmap},
      {"tag", [](ObjPart& p, TxtInfo*, MappingLog*) { p.clientTag = 3; }, orv::PartTag},
      {"flag", [](ObjPart& p, TxtInfo*, MappingLog*) { p.clientFlag = 1; }, orv::PartTag},
      {"name", [](ObjPart& p, TxtInfo*, MappingLog*) { p.name = "m"; }, orv::PartName},
      {"name length", [](ObjPart& p, TxtInfo*, MappingLog*) { p.name = "nn"; }, orv::PartName},
      {"mapping",
       [](ObjPart& p, TxtInfo*, MappingLog* l) { p.mapping = new MockMapping(l, 1, {}); },
       orv::PartMapping},
      {"diffuse set on one side",
       [](ObjPart& p, TxtInfo*, MappingLog*) {
         // The other part has no diffuse colour at all, so both halves of it, rgb and alpha, count
         // as different.
         orv::SetColor(p.mat, orv::MatDiffuse, {1, 1, 1, 1});
       },
       orv::PartDiffuse | orv::PartOpacity},
      {"ambient", [](ObjPart& p, TxtInfo*, MappingLog*) { p.mat.SetInt(orv::MatAmbient, 5); },
       orv::PartAmbient},
      {"specular", [](ObjPart& p, TxtInfo*, MappingLog*) { p.mat.SetInt(orv::MatSpecular, 5); },
       orv::PartSpecular},
      {"shininess", [](ObjPart& p, TxtInfo*, MappingLog*) { p.mat.SetInt(orv::MatShininess, 5); },
       orv::PartShininess},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh parts for each row, so that one row's edit does not carry over into the next.
    ObjPart a = part(), b = part();
    row.edit(b, t1, &log);
    unsigned const expected = orv::PartAll & ~row.lost;
    EXPECT_EQ(orv::GetCompatibleMask(a, b).Value(), expected);
    // The comparison must not depend on which part comes first.
    EXPECT_EQ(orv::GetCompatibleMask(b, a).Value(), expected);
    EXPECT_EQ(orv::Compatible(a, b, PartMask(orv::PartAll)), row.lost == 0);
    if (row.lost != 0) {
      // With the differing properties taken out of the mask, the same two parts must count as
      // compatible.
      EXPECT_TRUE(orv::Compatible(a, b, PartMask(static_cast<uint16_t>(expected))));
    }
  }
  // Colours both set: rgb and alpha compare separately.
  ObjPart a = part(), b = part();
  orv::SetColor(a.mat, orv::MatDiffuse, {1, 0, 0, 1});
  // Same rgb, alpha 0.5 against 1: only the opacity bit is lost. The next colour has other rgb but
  // alpha 1 again, which swaps the result to the diffuse bit alone.
  orv::SetColor(b.mat, orv::MatDiffuse, {1, 0, 0, 0.5f});
  EXPECT_EQ(orv::GetCompatibleMask(a, b).Value(), orv::PartAll & ~orv::PartOpacity);
  orv::SetColor(b.mat, orv::MatDiffuse, {0, 0, 0, 1});
  EXPECT_EQ(orv::GetCompatibleMask(a, b).Value(), orv::PartAll & ~orv::PartDiffuse);
  // Equal mappings by IsEqual; the same object and the empty mask.
  a.mapping = new MockMapping(&log, 4, {});
  b.mapping = new MockMapping(&log, 4, {});
  EXPECT_TRUE(orv::GetCompatibleMask(a, b).Has(orv::PartMapping));
  // An empty mask does not mean that anything matches: two different parts are incompatible under
  // it, while a part stays compatible with itself.
  EXPECT_FALSE(orv::Compatible(a, b, PartMask()));
  EXPECT_TRUE(orv::Compatible(a, a, PartMask()));
  EXPECT_EQ(orv::GetCompatibleMask(a, a).Value(), orv::PartAll);
}

// A hash table finds a part only if compatible parts get the same hash, so whatever the mask
// leaves out must not enter the hash. The converse is not required: different parts may collide.
TEST(PartPropertiesTest, CompatiblePartsHashAlike) {
  MappingLog log;
  refptr<TxtInfo> t = Texture();
  ObjPart a, b;
  a.name = "same";
  b.name = "same";
  orv::SetColor(a.mat, orv::MatDiffuse, {0.2f, 0.4f, 0.6f, 1});
  orv::SetColor(b.mat, orv::MatDiffuse, {0.2f, 0.4f, 0.6f, 1});
  a.mat.SetInt(orv::MatAmbient, 77);
  b.mat.SetInt(orv::MatAmbient, 77);
  b.clientTag = 9;  // differs outside the masks below
  b.SetTexture(t);
  for (unsigned m : {unsigned(orv::PartName), unsigned(orv::PartMaterial),
                     unsigned(orv::PartName | orv::PartMaterial | orv::PartBumpmap)}) {
    SCOPED_TRACE(m);
    orv::ObjPartHhFunc const h{PartMask(static_cast<uint16_t>(m))};
    ASSERT_TRUE(orv::Compatible(a, b, PartMask(static_cast<uint16_t>(m))));
    // The rule must hold for any number of buckets, from a handful up to the largest int.
    for (int buckets : {3, 61, 2147483647}) EXPECT_EQ(h.Hash(&a, buckets), h.Hash(&b, buckets));
  }
  // The name hash: h = h x 33 + byte (signed), from 0.
  ObjPart n;
  n.name = "ab\xff";
  // 97 * 33 + 98 = 3299, and 3299 * 33 - 1 = 108866. The byte 0xff counts as -1; read as unsigned
  // it would add 255 and give 109122.
  uint32_t const expected = (uint32_t('a') * 33 + uint32_t('b')) * 33 + uint32_t(-1);
  EXPECT_EQ(orv::ObjPartHhFunc(PartMask(orv::PartName)).Hash(&n, 2147483647),
            expected % 2147483647u);
  // The tag enters as it is; the mapping by w x w + h x h of its size.
  n.clientTag = 12;
  EXPECT_EQ(orv::ObjPartHhFunc(PartMask(orv::PartTag)).Hash(&n, 1000), 12u);
  n.mapping = new MockMapping(&log, 1, IPoint(3, 4));
  // 3 * 3 + 4 * 4 = 25, below the 1000 buckets and so unchanged by the modulo.
  EXPECT_EQ(orv::ObjPartHhFunc(PartMask(orv::PartMapping)).Hash(&n, 1000), 25u);
}

TEST(PartPropertiesTest, CopyPropsToFromByMask) {
  MappingLog log;
  refptr<TxtInfo> t = Texture();
  ObjPart src;
  src.name = "src";
  src.clientTag = 4;
  src.SetTexture(t);
  // Set after the texture: SetTexture rescales a mapping that is already there.
  src.mapping = new MockMapping(&log, 1, {});
  src.mat = orv::DuMat(FColor{0.1f, 0.2f, 0.3f, 0.4f}, FColor{1, 1, 1, 1}, FColor{0, 1, 0, 1}, 77);

  ObjPart dst;
  // Opacity is the alpha of the diffuse colour, so dst, which has no such colour yet, must be
  // given one: the default rgb with the alpha 0.4 from src.
  orv::CopyPropsToFrom(dst, src, PartMask(orv::PartOpacity));
  EXPECT_EQ(dst.mat.mask.Value(), orv::MatDiffuse);
  EXPECT_EQ(dst.mat.diffuse, (FColor{0.8f, 0.8f, 0.8f, 0.4f}));  // the default's colour
  // The rgb comes from src now; the alpha 0.4 is still that of the call before.
  orv::CopyPropsToFrom(dst, src, PartMask(orv::PartDiffuse));
  EXPECT_EQ(dst.mat.diffuse, (FColor{0.1f, 0.2f, 0.3f, 0.4f}));
  orv::CopyPropsToFrom(dst, src,
                       PartMask(static_cast<uint16_t>(orv::PartShininess | orv::PartTag)));
  EXPECT_EQ(dst.mat.shininess, 77);
  EXPECT_EQ(dst.clientTag, 4);
  // Neither the name nor the texture was in any mask so far, so both must still be untouched.
  EXPECT_TRUE(dst.name.IsEmpty());
  EXPECT_EQ(dst.texture, nullptr);

  orv::CopyPropsToFrom(dst, src, PartMask(orv::PartAll));
  EXPECT_EQ(dst.name, "src");
  EXPECT_EQ(dst.texture, t.Get());
  // The variable, src and dst: the texture is shared, whereas the mapping is cloned, which makes
  // two live ones.
  EXPECT_EQ(Count(t), 3);
  EXPECT_EQ(log.live, 2);
  EXPECT_EQ(dst.mat, src.mat);
  orv::CopyPropsToFrom(src, src, PartMask(orv::PartAll));  // itself: the mapping is not cloned
  EXPECT_EQ(log.clones, 1);

  // Values src lacks are cleared in dst.
  ObjPart bare;
  // Copying is not a merge: the empty material mask of bare replaces the one in dst.
  orv::CopyPropsToFrom(dst, bare, PartMask(orv::PartMaterial));
  EXPECT_TRUE(dst.mat.mask.IsEmpty());
}

TEST(PartPropertiesTest, MaterialMaskToPartMask) {
  // Material masks and part masks place their bits differently, so a value has to be translated
  // and cannot be cast. A bit without a counterpart, such as 4, adds nothing.
  struct Row {
    unsigned mat;
    unsigned part;
  } const rows[] = {{orv::MatDiffuse | orv::MatOpacity, 0x60},
                    {4, 0},
                    {0, 0},
                    {orv::MatAll, orv::PartMaterial},
                    {orv::MatAmbient, orv::PartAmbient},
                    {orv::MatSpecular | orv::MatShininess, orv::PartSpecular | orv::PartShininess}};
  for (Row const& row : rows) {
    SCOPED_TRACE(row.mat);
    EXPECT_EQ(orv::MatMaskToPartMask(orv::MatMask(static_cast<unsigned char>(row.mat))).Value(),
              row.part);
  }
}

TEST(CopyTexturesTest, PartsSharingATextureShareOneClone) {
  refptr<TxtInfo> shared = Texture(4, 4), own = Texture(2, 2);
  ObjParts a, b;
  a.parts[0].SetTexture(shared);
  a.AddPart().SetTexture(own);
  b.parts[0].SetTexture(shared);
  // The pairs of original and clone live in the copier, so one copier has to serve all layers that
  // share textures; a new one for b would make a second clone.
  orv::CopyTextures copier;
  copier(&a);
  copier(&b);
  TxtInfo* const clone = a.parts[0].texture;
  ASSERT_NE(clone, shared.Get());
  EXPECT_EQ(b.parts[0].texture, clone);
  EXPECT_NE(a.parts[1].texture, own.Get());
  EXPECT_NE(clone->GetSnap(), shared->GetSnap());  // the clone owns a copy of the image
  EXPECT_EQ(clone->GetSize(), IPoint(4, 4));
  // A clone given up by every part meanwhile is still the one handed out later.
  a.parts[0].SetTexture(nullptr);
  // No part holds the clone after this line, so it survives only because the copier keeps its own
  // reference.
  b.parts[0].SetTexture(nullptr);
  ObjParts c;
  c.parts[0].SetTexture(shared);
  copier(&c);
  EXPECT_EQ(c.parts[0].texture, clone);
  EXPECT_EQ(c.parts[0].texture->GetSize(), IPoint(4, 4));
}

TEST(ObjPartsTest, MemoryCountsSharedTexturesOnce) {
  refptr<TxtInfo> t = Texture();
  ObjParts l;
  l.parts[0].SetTexture(t);
  l.AddPart().SetTexture(t);
  // Stays valid after t is cleared, because the two parts still hold the texture.
  TxtInfo* const raw = t.Get();
  t = nullptr;  // the two parts are its only holders
  // Cuts the parts array down to its two entries, so that used and allocated are the same for it.
  l.parts.Compact();
  double used = 0, allocated = 0, buffers = 0;
  l.AddMemUsage(used, allocated, buffers);
  double tu = 0, ta = 0, tb = 0;
  raw->AddMemUsage(tu, ta, tb);
  double const parts = 2.0 * sizeof(ObjPart);
  // Two parts but one texture: the shared TxtInfo and its own figures appear once in the sum.
  EXPECT_NEAR(used, parts + sizeof(TxtInfo) + tu, 1e-6);
  EXPECT_NEAR(allocated, parts + sizeof(TxtInfo) + ta, 1e-6);
  // One buffer for the parts array, one for the TxtInfo, and what the texture reports itself.
  EXPECT_NEAR(buffers, 1 + 1 + tb, 1e-6);
  // Arrays add their blocks; a mapping a pointer, a buffer and its own figures.
  MappingLog log;
  l.parts[1].mapping = new MockMapping(&log, 1, {});
  l.partIds.Add(0);
  l.partIds.Add(1);
  double u2 = 0, a2 = 0, b2 = 0;
  l.AddMemUsage(u2, a2, b2);
  // Two ids, the pointer to the mapping and the 1000 bytes that the mock reports.
  EXPECT_NEAR(u2 - used, 2 * sizeof(int) + sizeof(void*) + 1000, 1e-6);
  // The block of partIds, the mapping object and the one buffer that the mock reports.
  EXPECT_NEAR(b2 - buffers, 3, 1e-6);
}

TEST(ObjPartsTest, FaceArraysFollowDuplicatesAndReserve) {
  ObjParts l;
  l.DupFace(5);  // no arrays: nothing, and nothing to check
  l.partIds.Add(3);
  l.partIds.Add(4);
  // Appends a copy of entry 1, so the new face, at the next free index, is in the same part as its
  // source.
  l.DupFace(1);
  EXPECT_EQ(std::vector<int>(l.partIds.begin(), l.partIds.end()), std::vector<int>({3, 4, 4}));
  // Equal to the count and so one past the last valid index; it throws, as -1 does, and neither
  // call adds an entry.
  EXPECT_THROW(l.DupFace(3), orv::ErrorX);
  EXPECT_THROW(l.DupFace(-1), orv::ErrorX);
  EXPECT_EQ(l.partIds.count, 3);
  l.Reserve(100);
  // Reserve counts the faces still to come: the 3 present and 100 more.
  EXPECT_GE(l.partIds.capacity, 103);
  EXPECT_EQ(l.tcIdx.capacity, 0);  // empty arrays stay empty
  l.Compact();
  EXPECT_EQ(l.partIds.capacity, 3);

  MappingLog log;
  l.parts[0].mapping = new MockMapping(&log, 1, {});
  // A part without a mapping, which the transform has to pass over; the mock therefore sees
  // exactly one call.
  l.AddPart();
  l.ApplyXForm(orv::CTransform());
  EXPECT_EQ(log.xforms, 1);

  DuFace f{};
  f.index = 1;
  // The stored id comes back as it is, although the layer has only parts 0 and 1; unlike the
  // grouping, this call does not move it to the nearest part.
  EXPECT_EQ(l.GetFacePart(&f), 4);
  // Just past the three ids, so the face falls back to part 0.
  f.index = 3;
  EXPECT_EQ(l.GetFacePart(&f), 0);

  ObjParts copy(l);
  // A copy is not attached to the source's mesh, although it has its own clone of the mapping.
  EXPECT_EQ(copy.owner, nullptr);
  EXPECT_EQ(copy.parts.count, 2);
  EXPECT_EQ(log.live, 2);
  DuTriang mesh;
  ObjParts assigned;
  assigned.owner = &mesh;
  assigned = l;
  // Assignment replaces the contents but leaves the target attached to its own mesh.
  EXPECT_EQ(assigned.owner, &mesh);
  EXPECT_EQ(assigned.partIds.count, 3);
}

}  // namespace
