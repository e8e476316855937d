// Mesh collections: range sums over the members, the sharing of one resolution target among
// them, boxes and normalisation of the set, and the counting of property families.
#include <orv/mesh/dutranscoll.h>

#include <orv/mesh/history.h>
#include <orv/mesh/normalize.h>

#include <cstdint>

namespace orv {

namespace {

// One of the three resolution measures of a mesh, as the collection drives it.
enum class Measure { kFaces, kVerts, kPos };

void RangeOf(DuTrans const& m, Measure what, int& min, int& num, int& max) {
  switch (what) {
    case Measure::kFaces:
      m.GetFaceRange(min, num, max);
      break;
    case Measure::kVerts:
      m.GetVertRange(min, num, max);
      break;
    case Measure::kPos:
      m.GetPosRange(min, num, max);
      break;
  }
}

int MoveTo(DuTrans& m, Measure what, int target) {
  switch (what) {
    case Measure::kFaces:
      return m.SetNumFaces(target);
    case Measure::kVerts:
      return m.SetNumVerts(target);
    case Measure::kPos:
      break;
  }
  return m.SetPos(target);
}

// The member's share: min + trunc((max - min) * remaining / total), 0 for total 0.
int Share(int min, int max, int remaining, int total) {
  if (total == 0) return min;
  // The product is formed in double since it can exceed an int: 100000 times 100000 is ten
  // billion.
  return min + static_cast<int>(double(max - min) * double(remaining) / double(total));
}

// n - min clamped to [0, total], without overflow for any n.
int Remaining(int n, int min, int total) {
  // With n at the lowest int and a positive min, an int subtraction would overflow; in 64 bits it
  // gives a negative d and so 0.
  int64_t const d = int64_t{n} - min;
  return d < 0 ? 0 : d > total ? total : static_cast<int>(d);
}

// The sharing of n among the members, the collection's range being (min, max). historyOnly (for
// faces): members without a history are skipped, and what a member took is its face count.
int ShareTarget(PtrTAry<DuTrans> const& members, Measure what, int n, int min, int max,
                bool historyOnly) {
  // Example: ranges 10 to 110 and 20 to 220 with n = 180 give total 300 and remaining 150. The
  // first member gets 10 + 100 * 150 / 300 = 60, leaving 100 of 200; the second gets 20 + 200 *
  // 100 / 200 = 120, and the sum is 180.
  int total = max - min;
  int remaining = Remaining(n, min, total);
  int sum = 0;
  for (DuTrans* m : members) {
    // Without historyOnly, a member with no history has equal ends, keeps its size and leaves
    // remaining and total alone, yet its count goes into the sum.
    if (!m || (historyOnly && !m->GetHistory())) continue;
    int mi, ni, xi;
    RangeOf(*m, what, mi, ni, xi);
    VirtHistory const* h = m->GetHistory();
    // Compared with the position after the move, so that a member that stayed put keeps its
    // normals and strips.
    int const before = h ? h->GetPos() : 0;
    int r = MoveTo(*m, what, Share(mi, xi, remaining, total));
    if (h && h->GetPos() != before) m->OnResolutionChanged();
    if (historyOnly) r = m->nFaces;
    sum += r;
    // What the member really took above its minimum is subtracted, not what it was offered, so one
    // that missed its share passes the difference on to those after it. The last one with a range
    // is offered everything left.
    remaining += mi - r;
    total += mi - xi;
  }
  return sum;
}

template <class Fn>
int SumOver(PtrTAry<DuTrans> const& members, Fn fn) {
  int sum = 0;
  for (DuTrans const* m : members)
    if (m) sum += fn(*m);
  return sum;
}

// The history range sums (members without a history add nothing).
void HistoryRange(PtrTAry<DuTrans> const& members, Measure what, int& min, int& num, int& max) {
  // The sums begin at zero, so a set without histories reports 0, 0, 0.
  min = num = max = 0;
  for (DuTrans const* m : members) {
    if (!m || !m->GetHistory()) continue;
    int a, b, c;
    RangeOf(*m, what, a, b, c);
    min += a;
    num += b;
    max += c;
  }
}

}  // namespace

DuTransColl::DuTransColl() : ownsMembers(false) {}

DuTransColl::~DuTransColl() { Flush(); }

void DuTransColl::Flush() {
  // Owned members are deleted; otherwise just the pointers are dropped and the meshes live on.
  if (ownsMembers)
    for (DuTrans*& m : members) {
      delete m;
      m = nullptr;
    }
  members.Flush();
}

// ---- Faces.

void DuTransColl::GetFaceRange(int& min, int& num, int& max) const {
  HistoryRange(members, Measure::kFaces, min, num, max);
}

int DuTransColl::SetNumFaces(int n) {
  int min, num, max;
  GetFaceRange(min, num, max);
  return ShareTarget(members, Measure::kFaces, n, min, max, false);
}

int DuTransColl::SetNumFaces(int n, int* oldCount) {
  int min, num, max;
  GetFaceRange(min, num, max);
  // num covers the members with a history, the same ones that historyOnly lets move, so the old
  // and the returned count compare directly.
  if (oldCount) *oldCount = num;
  return ShareTarget(members, Measure::kFaces, n, min, max, true);
}

// These sums take in the members without a history, unlike GetFaceRange: a plain mesh of 50 faces
// adds 50 to the minimum, the count and the maximum here and nothing there.
int DuTransColl::GetMinFaces() const {
  return SumOver(members, [](DuTrans const& m) { return m.GetMinFaces(); });
}
int DuTransColl::GetNumFaces() const {
  return SumOver(members, [](DuTrans const& m) { return m.nFaces; });
}
int DuTransColl::GetMaxFaces() const {
  return SumOver(members, [](DuTrans const& m) { return m.GetMaxFaces(); });
}

// ---- Vertices.

void DuTransColl::GetVertRange(int& min, int& num, int& max) const {
  HistoryRange(members, Measure::kVerts, min, num, max);
}

int DuTransColl::SetNumVerts(int n) {
  int min, num, max;
  GetVertRange(min, num, max);
  return ShareTarget(members, Measure::kVerts, n, min, max, false);
}

int DuTransColl::GetMinVerts() const {
  return SumOver(members, [](DuTrans const& m) { return m.GetMinVerts(); });
}
int DuTransColl::GetNumVerts() const {
  return SumOver(members, [](DuTrans const& m) { return m.nVerts; });
}
int DuTransColl::GetMaxVerts() const {
  return SumOver(members, [](DuTrans const& m) { return m.GetMaxVerts(); });
}

// ---- Positions.

void DuTransColl::GetPosRange(int& min, int& pos, int& max) const {
  HistoryRange(members, Measure::kPos, min, pos, max);
}

int DuTransColl::SetPos(int n) {
  int min, pos, max;
  GetPosRange(min, pos, max);
  return ShareTarget(members, Measure::kPos, n, min, max, false);
}

int DuTransColl::GetMinPos() const {
  // A member without a history has no positions and counts as 0.
  return SumOver(members,
                 [](DuTrans const& m) { return m.GetHistory() ? m.GetHistory()->GetMinPos() : 0; });
}
int DuTransColl::GetPos() const {
  return SumOver(members,
                 [](DuTrans const& m) { return m.GetHistory() ? m.GetHistory()->GetPos() : 0; });
}
int DuTransColl::GetMaxPos() const {
  return SumOver(members,
                 [](DuTrans const& m) { return m.GetHistory() ? m.GetHistory()->GetMaxPos() : 0; });
}

// ---- Boxes, normalisation, checks.

void DuTransColl::UpdateBBox(TVBBox<float>& box) { WidenByMeshBoxes(members, box); }

TVBBox<float> DuTransColl::GetBBox() {
  // Starts from a default box, while UpdateBBox widens the box its caller passes.
  TVBBox<float> box;
  UpdateBBox(box);
  return box;
}

void DuTransColl::NormToCube() { Normalize(members, nullptr, nullptr); }

void DuTransColl::Invariant(bool verbose) const {
  for (DuTrans const* m : members)
    if (m) m->Invariant(verbose);
}

// ---- Property families.

int CountDuTransProp(DuTrans const* mesh, PropMask mask) {
  // Materials and textures count once per part, the other families once per mesh: three parts, two
  // of them with a texture, plus a history give 3 under a mask of textures and history.
  if (!mesh) return 0;
  int n = 0;
  if (mask.Any(PropMaskMaterials))
    for (ObjPart const& p : mesh->parts)
      if (!p.mat.mask.IsEmpty()) ++n;
  if (mask.Any(PropMaskTextures))
    for (ObjPart const& p : mesh->parts)
      if (p.texture) ++n;
  if (mask.Any(PropMaskNormIdx) && mesh->normIdx.count != 0) ++n;
  if (mask.Any(PropMaskTcIdx) && mesh->tcIdx.count != 0) ++n;
  if (mask.Any(PropMaskHistory) && mesh->GetHistory()) ++n;
  return n;
}

int CountDuTransProp(aryptr<DuTrans*> meshes, PropMask mask) {
  int n = 0;
  // A null entry adds 0, and a mesh listed twice counts twice.
  for (DuTrans const* m : meshes) n += CountDuTransProp(m, mask);
  return n;
}

}  // namespace orv
