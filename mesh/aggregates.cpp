// The library's mesh aggregates: the common attaching, the alternative texture-coordinate sets,
// the face groups and the vertex-set id.
#include <orv/mesh/aggregates.h>

#include <orv/core/refptr.h>

#include <cstring>

namespace orv {

namespace {

// The cast turns a negative i into a huge unsigned value, so one comparison checks both ends: -1
// becomes 4294967295, which is not below an n of 8. n itself must not be negative.
bool InRange(int i, int n) { return static_cast<unsigned>(i) < static_cast<unsigned>(n); }

// The object of kind T attached to the mesh under id, or null.
template <class T>
T* Attached(DuTrans* mesh, int id) {
  // The dynamic_cast gives null both when nothing is attached under id and when the attached
  // object is of another type.
  return mesh ? dynamic_cast<T*>(mesh->GetAgg(id)) : nullptr;
}

// The common get-or-create: the object attached under id, else a new one attached there.
template <class T>
T* GetOrAttach(DuTrans* mesh, int id) {
  if (!mesh) return nullptr;
  if (T* a = Attached<T>(mesh, id)) return a;
  refptr<T> const fresh(new T());  // released again if attaching fails
  mesh->SetAgg(id, fresh.Get());
  // The local reference ends with this return, so the caller's pointer relies on the mesh holding
  // the object from SetAgg on.
  return fresh.Get();
}

// Detaches the object attached under id; true when there was one.
bool Detach(DuTrans* mesh, int id) {
  if (!mesh || !mesh->GetAgg(id)) return false;
  mesh->SetAgg(id, nullptr);
  return true;
}

// The holder of a mesh's alternative texture coordinates: it answers only AddMemUsage.
class AltTxtCoordsAgg : public DuTransAgg, public IAggCastTo {
 public:
  AltTxtCoordsSet set;

  AltTxtCoordsAgg() : m_refs(0) {}
  AltTxtCoordsAgg(AltTxtCoordsAgg const&) = delete;
  AltTxtCoordsAgg& operator=(AltTxtCoordsAgg const&) = delete;

  static int GetAggID() {
    // The id is registered on the first call and stays the same afterwards; a local static is
    // initialized once even when threads race.
    static int const id = DuTrans::RegisterAgg();
    return id;
  }

  void AddRef() override { ++m_refs; }
  void Release() override {
    // The count starts at 0, so the first AddRef makes it 1 and the matching Release destroys the
    // object. The destructor is protected to keep this the way it ends.
    if (--m_refs <= 0) delete this;
  }
  void* CastTo(_GUID const&) override { return nullptr; }
  void AddMemUsage(double& used, double& allocated, double& blocks) const override {
    // A borrowed set counts nothing, neither its own array nor the names and coordinates of its
    // entries.
    if (set.IsBorrowed()) return;
    set.AddMemUsage(used, allocated, blocks);
    for (AltTxtCoords const& e : set) {
      e.name.AddMemUsage(used, allocated, blocks);
      e.coords.AddMemUsage(used, allocated, blocks);
    }
  }

 protected:
  ~AltTxtCoordsAgg() override = default;

 private:
  int m_refs;
};

}  // namespace

// ---- Alternative texture coordinates.

int AltTxtCoordsSet::Find(cstring const& name) const {
  int const n = name.GetLength();
  for (int i = 0; i < count; ++i) {
    cstring const& other = data[i].name;
    // Comparing lengths first keeps memcmp inside both strings. The match is byte for byte, so
    // case matters, and with duplicate names the first entry wins.
    if (other.GetLength() == n && std::memcmp(other.GetChars(), name.GetChars(), n) == 0) return i;
  }
  return -1;
}

// Never creates anything. The result points into the attached object, so it must not be used after
// RemoveAltTxtCoords lets that object go.
AltTxtCoordsSet* GetAltTxtCoords(DuTrans* mesh) {
  AltTxtCoordsAgg* const a = Attached<AltTxtCoordsAgg>(mesh, AltTxtCoordsAgg::GetAggID());
  return a ? &a->set : nullptr;
}

AltTxtCoordsSet* GetOrCreateAltTxtCoords(DuTrans* mesh) {
  AltTxtCoordsAgg* const a = GetOrAttach<AltTxtCoordsAgg>(mesh, AltTxtCoordsAgg::GetAggID());
  return a ? &a->set : nullptr;
}

bool RemoveAltTxtCoords(DuTrans* mesh) { return Detach(mesh, AltTxtCoordsAgg::GetAggID()); }

// ---- Face groups.

bool GetFaceGroupBit(FaceGroup const& g, int i) {
  // The number of bits is the larger of size and pos, and the setters below measure it the same
  // way. An index outside it reads as clear instead of failing.
  int const n = g.faces.size > g.faces.pos ? g.faces.size : g.faces.pos;
  return InRange(i, n) && bit_get_n(g.faces.data, i, 1) != 0;
}

void SetFaceGroupBit(FaceGroup& g, int i, bool value) {
  if (i < 0) return;
  int const n = g.faces.size > g.faces.pos ? g.faces.size : g.faces.pos;
  if (i >= n) {
    if (!value) return;  // past the end reads as clear already
    int const had = n;
    g.faces.Ary(i + 1);
    // The bits between the old end and i are cleared explicitly, so that the gap reads as clear.
    // With 5 bits held, setting bit 9 grows the array to 10, clears bits 5 to 9, and then the last
    // line sets bit 9.
    for (int b = had; b <= i; ++b) bit_put_n(g.faces.data, b, 0u, 1);
  }
  bit_put_n(g.faces.data, i, value ? 1u : 0u, 1);
}

UMF2FaceGroupsAgg::UMF2FaceGroupsAgg() : m_refs(0) {}

UMF2FaceGroupsAgg::~UMF2FaceGroupsAgg() = default;

int UMF2FaceGroupsAgg::GetAggID() {
  static int const id = DuTrans::RegisterAgg();
  return id;
}

UMF2FaceGroupsAgg* UMF2FaceGroupsAgg::Get(DuTrans* mesh) {
  return Attached<UMF2FaceGroupsAgg>(mesh, GetAggID());
}

UMF2FaceGroupsAgg* UMF2FaceGroupsAgg::GetOrCreate(DuTrans* mesh) {
  return GetOrAttach<UMF2FaceGroupsAgg>(mesh, GetAggID());
}

bool UMF2FaceGroupsAgg::Remove(DuTrans* mesh) { return Detach(mesh, GetAggID()); }

void UMF2FaceGroupsAgg::AddRef() { ++m_refs; }

void UMF2FaceGroupsAgg::Release() {
  if (--m_refs <= 0) delete this;
}

void* UMF2FaceGroupsAgg::CastTo(_GUID const&) { return nullptr; }

// Gives each face, at its present index, the bit that stood at its old index. All old bits are
// read before any is written, because one face's new index may be another's old one. With bits 1,0
// and two faces trading places, read becomes 0,1 and is then stored; a single pass would store 0
// first and read it back for the second face.
void UMF2FaceGroupsAgg::RemapFaceProps(aryptr<DuFace*> const& faces, aryptr<int> const& oldIndices,
                                       ObjActionRecorder*) {
  int const n = faces.count < oldIndices.count ? faces.count : oldIndices.count;
  TAry<unsigned char> read(n);
  for (FaceGroup& g : groups) {
    // An empty group reads as clear everywhere, and clear bits are not stored past the end, so
    // skipping it changes nothing.
    if (g.faces.size == 0 && g.faces.pos == 0) continue;
    read.SetSize(0);
    for (int i = 0; i < n; ++i) read.qAdd(GetFaceGroupBit(g, oldIndices.data[i]) ? 1 : 0);
    for (int i = 0; i < n; ++i)
      if (faces.data[i]) SetFaceGroupBit(g, faces.data[i]->index, read.data[i] != 0);
  }
}

void UMF2FaceGroupsAgg::SetNumFaceProps(int n, bool, ObjActionRecorder*) {
  if (n < 0) n = 0;
  for (FaceGroup& g : groups) {
    int const had = g.faces.size > g.faces.pos ? g.faces.size : g.faces.pos;
    g.faces.Ary(n);
    // Only growth enters this loop: going from 3 to 6 faces clears bits 3 to 5, so new faces start
    // outside the group.
    for (int b = had; b < n; ++b) bit_put_n(g.faces.data, b, 0u, 1);
  }
}

void UMF2FaceGroupsAgg::DupFacePropsAt(int first, aryptr<int> const& sources, ObjActionRecorder*) {
  if (first < 0) return;
  for (FaceGroup& g : groups) {
    if (g.faces.size == 0 && g.faces.pos == 0) continue;
    // Bit first + i takes the bit of sources[i]: with first 10 and sources 2,7, bit 10 copies bit
    // 2 and bit 11 copies bit 7. Reads and writes alternate, so a source at or above first may see
    // a bit written by this same call.
    for (int i = 0; i < sources.count; ++i)
      SetFaceGroupBit(g, first + i, GetFaceGroupBit(g, sources.data[i]));
  }
}

void UMF2FaceGroupsAgg::Copy(DuTrans const*, DuTrans* destination) {
  UMF2FaceGroupsAgg* const d = GetOrCreate(destination);
  // Leaves when there is no destination mesh, or when the destination already holds this very
  // object.
  if (!d || d == this) return;
  // Built apart first, so that a failure leaves the destination's groups as they were.
  TAry<FaceGroup> copy(groups);
  // After the swap, copy holds the destination's former groups and frees them on return.
  d->groups.Swap(copy);
}

void UMF2FaceGroupsAgg::AddMemUsage(double& used, double& allocated, double& blocks) const {
  if (groups.IsBorrowed()) return;
  groups.AddMemUsage(used, allocated, blocks);
  for (FaceGroup const& g : groups) {
    g.name.AddMemUsage(used, allocated, blocks);
    g.faces.AddMemUsage(used, allocated, blocks);
  }
}

// ---- Vertex sets.

int VertexSetAgg::GetAggID() {
  static int const id = DuTrans::RegisterAgg();
  return id;
}

}  // namespace orv
