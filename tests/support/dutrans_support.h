// Mesh objects for tests: a DuTrans built from a canonical mesh, a recorder that keeps its undo
// records, a snapshot of every property array, a copier that appends one mesh object to another
// the way the face clusterizer does, and a counting aggregate.
//
//   auto m = orv::test::MakeDuTrans(orv::test::Grid(2, 2));        // ring form, coordinates set
//   orv::test::Recorder rec;
//   m->SetNumVertProps(20, false, &rec);
//   rec.UndoAll(m.get());                                           // newest first
//   EXPECT_EQ(before, orv::test::PropSnapshot(*m));
#ifndef ORV_TESTS_SUPPORT_DUTRANS_SUPPORT_H
#define ORV_TESTS_SUPPORT_DUTRANS_SUPPORT_H

#include <orv/mesh/dutrans.h>
#include <orv/mesh/propspan.h>

#include "support/meshes.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orv::test {

// A mesh object over m: coordinates = m's points, faces from AddFaces in the ring form, then
// the manifold form unless ring.
inline std::unique_ptr<DuTrans> MakeDuTrans(TestMesh const& m, bool ring = true) {
  auto t = std::make_unique<DuTrans>();
  for (FVector const& p : m.points) t->coords.Add(p);
  std::vector<IVector> tris = m.tris;
  t->AddFaces(View(tris));
  if (!ring) t->MakeManifold();
  return t;
}

// Keeps the records it hands out, in creation order, and destroys them at its end.
class Recorder : public ObjActionRecorder {
 public:
  std::vector<DuTransAction*> records;

  Recorder() = default;
  Recorder(Recorder const&) = delete;
  Recorder& operator=(Recorder const&) = delete;
  ~Recorder() override { Clear(); }

  DuTransAction* CreateAction(DuTransActionClassInfo const& info) override {
    void* memory = std::malloc(static_cast<size_t>(info.size));
    DuTransAction* a = info.create(memory);
    records.push_back(a);
    return a;
  }
  void UndoAll(DuTrans* mesh) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) (*it)->Undo(mesh);
  }
  void RedoAll(DuTrans* mesh) {
    for (DuTransAction* a : records) a->Redo(mesh);
  }
  void Clear() {
    for (DuTransAction* a : records) {
      DuTransActionClassInfo info;
      a->GetClassInfo(info);
      info.destroy(a);
      std::free(a);
    }
    records.clear();
  }
};

// Every property array of a mesh object, element by element, and the history pointer.
struct PropSnapshot {
  std::vector<FVector> coords, normals, faceNorms, vertColors, faceColors;
  std::vector<FPoint> tcs;
  std::vector<int> partIds, smoothIds;
  std::vector<IVector> tcIdx, normIdx;
  void const* history = nullptr;

  template <class T>
  static std::vector<T> Of(TAry<T> const& a) {
    return std::vector<T>(a.data, a.data + a.count);
  }
  explicit PropSnapshot(DuTrans const& m)
      : coords(Of(m.coords)),
        normals(Of(m.normals)),
        faceNorms(Of(m.faceNorms)),
        vertColors(Of(m.vertColors)),
        faceColors(Of(m.faceColors)),
        tcs(Of(m.tcs)),
        partIds(Of(m.partIds)),
        smoothIds(Of(m.smoothIds)),
        tcIdx(Of(m.tcIdx)),
        normIdx(Of(m.normIdx)),
        history(m.GetHistory()) {}
  bool operator==(PropSnapshot const& o) const {
    return coords == o.coords && normals == o.normals && faceNorms == o.faceNorms &&
           vertColors == o.vertColors && faceColors == o.faceColors && tcs == o.tcs &&
           partIds == o.partIds && smoothIds == o.smoothIds && tcIdx == o.tcIdx &&
           normIdx == o.normIdx && history == o.history;
  }
  bool operator!=(PropSnapshot const& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& os, PropSnapshot const& s) {
  return os << "{coords " << s.coords.size() << ", normals " << s.normals.size() << ", tcs "
            << s.tcs.size() << ", vertColors " << s.vertColors.size() << ", partIds "
            << s.partIds.size() << ", normIdx " << s.normIdx.size() << ", faceNorms "
            << s.faceNorms.size() << ", tcIdx " << s.tcIdx.size() << ", smoothIds "
            << s.smoothIds.size() << ", faceColors " << s.faceColors.size() << "}";
}

// Copies every listed face of src (and the vertices they use) into dst as the face clusterizer
// does, filling info (faces grouped by part, new records with indices after dst's spans, the
// links among the copied faces kept), then calls dst.Append(&src, info) with the source records
// carrying their positions as indices, and gives them their own indices back.
inline void AppendAll(DuTrans& dst, DuTrans& src, DuTriangCopyInfo& info) {
  info.src = &src;
  info.dst = &dst;
  int const nParts = src.parts.count;
  info.partFaceCounts.SetSize(nParts);
  info.partFaceCounts.Fill(0);
  std::vector<std::vector<DuFace*>> byPart(static_cast<size_t>(nParts));
  for (DuFace* f = src.faceList; f; f = f->next) {
    int p = src.GetFacePart(f);
    if (p >= nParts) p = 0;
    byPart[static_cast<size_t>(p)].push_back(f);
    ++info.partFaceCounts.data[p];
  }
  info.numParts = 0;
  for (auto const& v : byPart) info.numParts += v.empty() ? 0 : 1;
  int const faceBase = FacePropSpan(dst);
  int const vertBase = VertPropSpan(dst);
  std::map<DuVert*, int> vpos;
  std::map<DuFace*, DuFace*> fmap;
  for (auto const& group : byPart)
    for (DuFace* f : group) {
      DuFace* g = dst.AddNewFace(0, faceBase + info.newFaces.count);
      info.srcFaces.Add(f);
      info.newFaces.Add(g);
      info.oldFaceInds.Add(f->index);
      fmap[f] = g;
      for (int k = 0; k < 3; ++k) {
        DuVert* v = f->vert[k];
        auto it = vpos.find(v);
        if (it == vpos.end()) {
          it = vpos.emplace(v, info.srcVerts.count).first;
          info.srcVerts.Add(v);
          info.newVerts.Add(dst.AddNewVert(0, vertBase + info.newVerts.count));
          info.oldVertInds.Add(v->index);
        }
        g->vert[k] = info.newVerts.data[it->second];
      }
    }
  for (auto const& [f, g] : fmap)
    for (int k = 0; k < 3; ++k) {
      DuEFace l = f->neigh[k];
      auto it = l ? fmap.find(l.Face()) : fmap.end();
      g->neigh[k] = it == fmap.end() ? DuEFace() : DuEFace(it->second, l.Tag());
    }
  dst.umfMode = dst.umfMode || src.umfMode;
  for (int i = 0; i < info.srcFaces.count; ++i) info.srcFaces.data[i]->index = i;
  for (int j = 0; j < info.srcVerts.count; ++j) info.srcVerts.data[j]->index = j;
  dst.Append(&src, info);
  for (int i = 0; i < info.srcFaces.count; ++i)
    info.srcFaces.data[i]->index = info.oldFaceInds.data[i];
  for (int j = 0; j < info.srcVerts.count; ++j)
    info.srcVerts.data[j]->index = info.oldVertInds.data[j];
}

// An aggregate that counts the calls it receives and copies itself into copies of the mesh.
class CountingAgg : public DuTransAgg {
 public:
  static int live;  // objects alive
  int refs = 0;
  int id;
  std::map<std::string, int> calls;
  std::vector<std::string>* log;  // shared call log with the id, when given

  explicit CountingAgg(int aggId, std::vector<std::string>* sharedLog = nullptr)
      : id(aggId), log(sharedLog) {
    ++live;
  }
  void AddRef() override { ++refs; }
  void Release() override {
    if (--refs == 0) delete this;
  }
  void Note(char const* what) {
    ++calls[what];
    if (log) log->push_back(std::string(what) + " " + std::to_string(id));
  }
  void RemapVertProps(aryptr<DuVert*> const&, aryptr<int> const&, ObjActionRecorder*) override {
    Note("RemapVertProps");
  }
  void RemapFaceProps(aryptr<DuFace*> const&, aryptr<int> const&, ObjActionRecorder*) override {
    Note("RemapFaceProps");
  }
  void SetNumVertProps(int, bool, ObjActionRecorder*) override { Note("SetNumVertProps"); }
  void SetNumFaceProps(int, bool, ObjActionRecorder*) override { Note("SetNumFaceProps"); }
  void DupVertProps(aryptr<PropDupInfo> const&, ObjActionRecorder*) override {
    Note("DupVertPropsMix");
  }
  void DupVertProps(aryptr<int> const&, ObjActionRecorder*) override { Note("DupVertProps"); }
  void DupFaceProps(aryptr<int> const&, ObjActionRecorder*) override { Note("DupFaceProps"); }
  void Append(DuTriangCopyInfo&, DuTrans const*, DuTrans* d) override {
    Note("Append");
    if (!d->GetAgg(id)) d->SetAgg(id, new CountingAgg(id, log));
  }
  void Copy(DuTrans const*, DuTrans* d) override {
    Note("Copy");
    d->SetAgg(id, new CountingAgg(id, log));
  }
  void AppendWithoutSource(DuTriangCopyInfo&, DuTrans const*, DuTrans*) override {
    Note("AppendWithoutSource");
  }
  void AddMemUsage(double& used, double& allocated, double& blocks) const override {
    used += 1;
    allocated += 2;
    blocks += 1;
  }
  void ApplyXForm(DuTrans*, CTransform const&) override { Note("ApplyXForm"); }
  void OnResolutionChanged(DuTrans*) override { Note("OnResolutionChanged"); }
  void TopologyChanged(DuTrans*, ObjActionRecorder*) override { Note("TopologyChanged"); }
  void GeometryChanged(DuTrans*) override { Note("GeometryChanged"); }
  void Report(cstring* nt) override {
    nt[0] = "counting";
    nt[1] << "id " << id;
  }

 protected:
  ~CountingAgg() override { --live; }
};
inline int CountingAgg::live = 0;

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_DUTRANS_SUPPORT_H
