#include <orv/mesh/dutranscoll.h>

#include <orv/mesh/history.h>

#include "support/dutrans_support.h"
#include "support/layer_meshes.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orv {
namespace {

using test::MakeDuTrans;

// A history of given ranges that records what it is asked for. A request is clamped to the
// range and then reported `short_` less (once), as a history that cannot hit a target exactly
// does; the mesh's face and vertex counts follow what it reports.
class FakeHistory : public VirtHistory {
 public:
  struct Range {
    int lo, cur, hi;
  };
  DuTriang* mesh;
  Range faces, verts, pos;
  int short_ = 0;
  std::vector<int> asked;

  FakeHistory(DuTriang* m, Range f, Range v, Range p) : mesh(m), faces(f), verts(v), pos(p) {
    mesh->nFaces = faces.cur;
    mesh->nVerts = verts.cur;
  }
  int Move(Range& r, int n) {
    asked.push_back(n);
    r.cur = (n < r.lo ? r.lo : n > r.hi ? r.hi : n) - short_;
    short_ = 0;
    pos.cur = r.cur;  // any move is a change of position
    mesh->nFaces = faces.cur;
    mesh->nVerts = verts.cur;
    return r.cur;
  }
  void GetFaceRange(int& a, int& b, int& c) const override {
    a = faces.lo, b = faces.cur, c = faces.hi;
  }
  int SetNumFaces(int n) override { return Move(faces, n); }
  int GetMinFaces() const override { return faces.lo; }
  int GetNumFaces() const override { return faces.cur; }
  int GetMaxFaces() const override { return faces.hi; }
  void GetVertRange(int& a, int& b, int& c) const override {
    a = verts.lo, b = verts.cur, c = verts.hi;
  }
  int SetNumVerts(int n) override { return Move(verts, n); }
  int GetMinVerts() const override { return verts.lo; }
  int GetNumVerts() const override { return verts.cur; }
  int GetMaxVerts() const override { return verts.hi; }
  void GetPosRange(int& a, int& b, int& c) const override { a = pos.lo, b = pos.cur, c = pos.hi; }
  int SetPos(int n) override { return Move(pos, n); }
  int GetMinPos() const override { return pos.lo; }
  int GetPos() const override { return pos.cur; }
  int GetMaxPos() const override { return pos.hi; }
  ~FakeHistory() override {
    mesh->nFaces = 0;  // the mesh has no records of its own
    mesh->nVerts = 0;
  }
  void CropRight() override {}
  void CropLeft() override {}
  uint32_t GetTypeTag() const override { return 0; }
  bool KeepsFaceNorms() const override { return false; }
  DuFace* GetFirstHiddenFace() const override { return nullptr; }
  DuVert* GetFirstHiddenVert() const override { return nullptr; }
  VirtHistory* Clone(PtrTAry<DuFace>&, PtrTAry<DuVert>&, DuTriang*, DuTriang*) override {
    return nullptr;
  }
  void ApplyXForm(CTransform const&) override {}
  void GetAllNorms(TAry<FVector*>&) override {}
  void PrepareFaceNorms(bool, bool) override {}
  void Compact() override {}
  void AddMemUsage(double&, double&, double&) const override {}
};

// A mesh object driven by a fake history (owned by the mesh).
struct FakeMember {
  std::unique_ptr<DuTrans> mesh = std::make_unique<DuTrans>();
  FakeHistory* history;
  FakeMember(FakeHistory::Range f, FakeHistory::Range v = {0, 0, 0},
             FakeHistory::Range p = {0, 0, 0}) {
    history = new FakeHistory(mesh.get(), f, v, p);
    mesh->SetHistory(history, true);
  }
};

TEST(DuTransColl, SharesAFaceTarget) {
  struct Row {
    char const* name;
    int target;
    int shortfall;  // the first member reports this much less than it was asked
    std::vector<int> asked;
    int result;
  } const rows[] = {
      {"proportional shares", 226, 0, {138, 88}, 226},
      {"a shortfall is carried on", 226, 2, {138, 90}, 226},
      {"below the minimum", 3, 0, {100, 50}, 150},
      {"above the maximum", 1000, 0, {200, 150}, 350},
      {"at the minimum", 150, 0, {100, 50}, 150},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    FakeMember a({100, 150, 200}), b({50, 100, 150});
    a.history->short_ = r.shortfall;
    DuTransColl c;
    c.members.Add(a.mesh.get());
    c.members.Add(b.mesh.get());
    a.mesh->ComputeStrips();
    EXPECT_EQ(c.SetNumFaces(r.target), r.result);
    ASSERT_EQ(a.history->asked.size(), 1u);
    ASSERT_EQ(b.history->asked.size(), 1u);
    EXPECT_EQ(a.history->asked[0], r.asked[0]);
    EXPECT_EQ(b.history->asked[0], r.asked[1]);
    EXPECT_FALSE(a.mesh->stripsValid);  // the member whose resolution moved was told
  }
}

TEST(DuTransColl, RangesAndSumsOverMixedMembers) {
  FakeMember a({100, 150, 200}, {60, 80, 110}, {0, 5, 9}),
      b({50, 100, 150}, {30, 50, 70}, {0, 1, 4});
  auto plain = MakeDuTrans(test::Grid(2, 2), false);  // 8 faces, 9 vertices, no history
  DuTransColl c;
  c.members.Add(a.mesh.get());
  c.members.Add(nullptr);
  c.members.Add(plain.get());
  c.members.Add(b.mesh.get());
  int lo, cur, hi;
  c.GetFaceRange(lo, cur, hi);
  EXPECT_EQ(lo, 150);
  EXPECT_EQ(cur, 250);
  EXPECT_EQ(hi, 350);
  c.GetVertRange(lo, cur, hi);
  EXPECT_EQ(lo, 90);
  EXPECT_EQ(cur, 130);
  EXPECT_EQ(hi, 180);
  c.GetPosRange(lo, cur, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(cur, 6);
  EXPECT_EQ(hi, 13);
  // The plain member counts here with its own counts, in the ranges above not at all.
  EXPECT_EQ(c.GetMinFaces(), 158);
  EXPECT_EQ(c.GetNumFaces(), 258);
  EXPECT_EQ(c.GetMaxFaces(), 358);
  EXPECT_EQ(c.GetMinVerts(), 99);
  EXPECT_EQ(c.GetNumVerts(), 139);
  EXPECT_EQ(c.GetMaxVerts(), 189);
  EXPECT_EQ(c.GetMinPos(), 0);
  EXPECT_EQ(c.GetPos(), 6);
  EXPECT_EQ(c.GetMaxPos(), 13);

  // Vertices and positions are shared the same way; the plain member keeps its counts.
  EXPECT_EQ(c.SetNumVerts(135), 135 + 9);
  EXPECT_EQ(a.history->asked.back(), 60 + 50 * 45 / 90);
  EXPECT_EQ(b.history->asked.back(), 30 + 20);
  EXPECT_EQ(c.SetPos(13), 13);
  EXPECT_EQ(a.history->asked.back(), 9);
  EXPECT_EQ(b.history->asked.back(), 4);

  // The variant over the members with a history: the plain one is neither moved nor counted.
  int old = -1;
  EXPECT_EQ(c.SetNumFaces(226 + 0, &old), 226);
  EXPECT_EQ(old, 250);
  EXPECT_EQ(a.history->asked.back(), 138);
  EXPECT_EQ(b.history->asked.back(), 88);
  EXPECT_EQ(plain->nFaces, 8);
  // The shortfall of the first is read from its face count.
  a.history->short_ = 2;
  EXPECT_EQ(c.SetNumFaces(226, nullptr), 226);
  EXPECT_EQ(b.history->asked.back(), 90);
}

TEST(DuTransColl, MembersWithoutHistoryAndEmptyCollections) {
  auto m1 = MakeDuTrans(test::Grid(2, 2), false);
  auto m2 = MakeDuTrans(test::Grid(1, 1), false);
  DuTransColl c;
  c.members.Add(m1.get());
  c.members.Add(m2.get());
  int lo, cur, hi;
  c.GetFaceRange(lo, cur, hi);
  EXPECT_EQ(lo + cur + hi, 0);
  EXPECT_EQ(c.SetNumFaces(3), 10);  // unchanged, the counts summed
  EXPECT_EQ(c.SetNumVerts(3), 13);
  EXPECT_EQ(c.SetPos(3), 0);
  int old = -1;
  EXPECT_EQ(c.SetNumFaces(3, &old), 0);
  EXPECT_EQ(old, 0);
  EXPECT_EQ(m1->nFaces, 8);

  DuTransColl empty;
  empty.GetFaceRange(lo, cur, hi);
  EXPECT_EQ(lo + cur + hi, 0);
  EXPECT_EQ(empty.SetNumFaces(100), 0);
  EXPECT_EQ(empty.SetNumVerts(100), 0);
  EXPECT_EQ(empty.SetPos(100), 0);
  EXPECT_EQ(empty.GetMaxFaces(), 0);
  EXPECT_EQ(empty.GetBBox().IsValid(), false);
  empty.NormToCube();
  empty.Invariant(true);
}

// Real histories: the members replay to their shares and stay sound.
TEST(DuTransColl, DrivesRealHistories) {
  auto a = MakeDuTrans(test::Grid(4, 4), false);
  auto b = MakeDuTrans(test::Grid(5, 3), false);
  ASSERT_GT(test::CoarsenWithHistory(*a, 5), 0);
  ASSERT_GT(test::CoarsenWithHistory(*b, 4), 0);
  DuTransColl c;
  c.members.Add(a.get());
  c.members.Add(b.get());
  int lo, cur, hi;
  c.GetFaceRange(lo, cur, hi);
  ASSERT_LT(lo, hi);
  for (int target : {hi, (lo + hi) / 2, lo, hi + 100, lo - 100}) {
    SCOPED_TRACE(target);
    int const got = c.SetNumFaces(target);
    EXPECT_EQ(got, a->nFaces + b->nFaces);
    int const clamped = target < lo ? lo : target > hi ? hi : target;
    EXPECT_LE(std::abs(got - clamped), 2);  // a removal takes two faces at a time
    EXPECT_TRUE(test::IsSound(*a, test::Form::kManifold));
    EXPECT_TRUE(test::IsSound(*b, test::Form::kManifold));
  }
  EXPECT_EQ(c.SetPos(c.GetMaxPos()), c.GetMaxPos());
  EXPECT_EQ(c.GetNumFaces(), hi);
}

TEST(DuTransColl, BoxesAndNormalisation) {
  auto a = MakeDuTrans(test::Grid(2, 2), false);  // x, y in [0, 2], z 0
  auto b = MakeDuTrans(test::Grid(1, 1), false);
  for (FVector& p : b->coords) p = p + FVector(3, 0, 1);  // [3, 4] x [0, 1] x 1
  b->bboxValid = false;
  DuTrans empty;
  DuTransColl c;
  c.members.Add(a.get());
  c.members.Add(&empty);
  c.members.Add(b.get());
  TVBBox<float> box;
  box.Extend(FVector(-50, 0, 0));
  c.UpdateBBox(box);
  EXPECT_EQ(box.min, FVector(-50, 0, 0));
  EXPECT_EQ(box.max, FVector(4, 2, 1));
  TVBBox<float> const all = c.GetBBox();
  EXPECT_EQ(all.min, FVector(0, 0, 0));
  EXPECT_EQ(all.max, FVector(4, 2, 1));
  c.NormToCube();  // scale 1/4, the box centre (2, 1, 0.5) to (0.5, 0.5, 0.5)
  TVBBox<float> const cube = c.GetBBox();
  EXPECT_EQ(cube.min, FVector(0, 0.25f, 0.375f));
  EXPECT_EQ(cube.max, FVector(1, 0.75f, 0.625f));
}

TEST(DuTransColl, FlushDeletesOwnedMembersOnly) {
  DuTrans kept;
  {
    DuTransColl c;
    c.members.Add(&kept);
    c.Flush();
    EXPECT_EQ(c.members.count, 0);
    c.members.Add(&kept);
  }  // not owning: kept lives on
  EXPECT_EQ(kept.nFaces, 0);
  DuTransColl owner;
  owner.ownsMembers = true;
  owner.members.Add(new DuTrans);
  owner.members.Add(nullptr);
  owner.members.Add(MakeDuTrans(test::Grid(1, 1)).release());
  owner.Flush();  // the leak checks of the sanitizer build see the members go
  EXPECT_EQ(owner.members.count, 0);
  owner.members.Add(new DuTrans);  // the destructor deletes this one
}

TEST(CountDuTransProp, CountsTheFamiliesOfTheMask) {
  auto m = MakeDuTrans(test::Grid(4, 4), false);
  m->AddPart();
  refptr<TxtInfo> t1 = new TxtInfo, t2 = new TxtInfo;
  m->parts.data[0].SetTexture(t1);
  m->parts.data[1].SetTexture(t2);
  m->parts.data[1].mat.mask = MatMask(MatSpecular);
  ASSERT_GT(test::CoarsenWithHistory(*m, 2), 0);
  EXPECT_EQ(CountDuTransProp(m.get(), PropMask(_PropMaskEnum(31))), 4);
  EXPECT_EQ(CountDuTransProp(m.get(), PropMask(PropMaskTextures)), 2);
  EXPECT_EQ(CountDuTransProp(m.get(), PropMask(PropMaskMaterials)), 1);
  EXPECT_EQ(CountDuTransProp(m.get(), PropMask(PropMaskHistory)), 1);
  EXPECT_EQ(CountDuTransProp(m.get(), PropMask(PropMaskNone)), 0);
  auto n = MakeDuTrans(test::Grid(1, 1), false);
  n->tcIdx.SetSize(FacePropSpan(*n));
  n->normIdx.SetSize(FacePropSpan(*n));
  EXPECT_EQ(CountDuTransProp(n.get(), PropMask(_PropMaskEnum(31))), 2);
  EXPECT_EQ(CountDuTransProp(n.get(), PropMask(PropMaskTcIdx)), 1);
  EXPECT_EQ(CountDuTransProp(static_cast<DuTrans const*>(nullptr), PropMask(_PropMaskEnum(31))), 0);
  DuTrans* list[] = {m.get(), nullptr, n.get()};
  EXPECT_EQ(CountDuTransProp(aryptr<DuTrans*>(list, 3), PropMask(_PropMaskEnum(31))), 6);
}

}  // namespace
}  // namespace orv
