// Morph targets: the morph aggregate's channel and vertex-list edits, and the blending of
// weighted targets.
#include <orv/mesh/morph.h>

#include <orv/core/errorx.h>

#include <algorithm>
#include <cmath>

namespace orv {

namespace {

// A negative i turns into a huge unsigned value, so one comparison rejects both ends: -1 becomes
// 4294967295 with 32-bit ints.
bool InRange(int i, int n) { return static_cast<unsigned>(i) < static_cast<unsigned>(n); }

// The entries a channel holds: indices and values are parallel, a longer one's tail is ignored.
int Length(MorphChannel const& c) {
  return c.indices.count < c.values.count ? c.indices.count : c.values.count;
}

// The position of index i in the ascending channel, or -1.
int Find(MorphChannel const& c, int i) {
  int const n = Length(c);
  int const* const begin = c.indices.data;
  int const* const end = begin + n;
  int const* const at = std::lower_bound(begin, end, i);
  return at != end && *at == i ? static_cast<int>(at - begin) : -1;
}

// Entries below n stay.
void Cut(MorphChannel& c, int n) {
  // Because the indices ascend, the entries to keep form a prefix: for indices 1, 4, 7 and n = 5,
  // keep is 2. Both arrays are set to that size, which also drops an unmatched tail.
  int const len = Length(c);
  int const keep =
      static_cast<int>(std::lower_bound(c.indices.data, c.indices.data + len, n) - c.indices.data);
  c.indices.SetSize(keep);
  c.values.SetSize(keep);
}

// Adds (i, v) where it belongs in the ascending order (the value replaced when i is there).
void Insert(MorphChannel& c, int i, float v) {
  // The tail of the longer array is cut off first; otherwise growing by one below would pair stale
  // entries.
  int const len = Length(c);
  c.indices.SetSize(len);
  c.values.SetSize(len);
  int const at =
      static_cast<int>(std::lower_bound(c.indices.data, c.indices.data + len, i) - c.indices.data);
  if (at < len && c.indices.data[at] == i) {
    c.values.data[at] = v;
    return;
  }
  c.indices.Reserve(1);
  c.values.Reserve(1);
  c.indices.SetSize(len + 1);
  c.values.SetSize(len + 1);
  // Runs from the back so that no entry is overwritten before it has been moved. Inserting 7 into
  // 2, 5, 9 gives at = 2, and only the 9 moves up.
  for (int k = len; k > at; --k) {
    c.indices.data[k] = c.indices.data[k - 1];
    c.values.data[k] = c.values.data[k - 1];
  }
  c.indices.data[at] = i;
  c.values.data[at] = v;
}

// A renumbering as the property arrays apply it: entry [to] := former entry [from] for each
// pair, every other entry unchanged.
class Renumbering {
 public:
  struct Pair {
    int from, to;
  };

  // Works for vertices and faces alike, as only the record's index is read: oldIndices[i] is where
  // record i was, its index where it is now. Null records are skipped, and the shorter of the two
  // arrays sets the count.
  template <class R>
  Renumbering(aryptr<R*> records, aryptr<int> oldIndices) {
    int const n = records.count < oldIndices.count ? records.count : oldIndices.count;
    m_pairs.AbsReserve(n);
    m_targets.AbsReserve(n);
    for (int i = 0; i < n; ++i) {
      if (!records.data[i]) continue;
      m_pairs.qAdd(Pair{oldIndices.data[i], records.data[i]->index});
      m_targets.qAdd(records.data[i]->index);
    }
    std::stable_sort(m_pairs.begin(), m_pairs.end(),
                     [](Pair const& a, Pair const& b) { return a.from < b.from; });
    std::sort(m_targets.begin(), m_targets.end());
  }

  bool Empty() const { return m_pairs.count == 0; }
  // The pairs that read index v.
  aryptr<Pair const> Reading(int v) const {
    // One old index may feed several new ones; pairs 3 to 0 and 3 to 5 are both returned for v =
    // 3. The result points into m_pairs, so it must not outlive this object.
    auto const range =
        std::equal_range(m_pairs.begin(), m_pairs.end(), Pair{v, 0},
                         [](Pair const& a, Pair const& b) { return a.from < b.from; });
    return aryptr<Pair const>(range.first, static_cast<int>(range.second - range.first));
  }
  // Whether some pair writes index v.
  bool Written(int v) const { return std::binary_search(m_targets.begin(), m_targets.end(), v); }

 private:
  TAry<Pair> m_pairs;
  TAry<int> m_targets;
};

// An entry whose index is read moves to every index that reads it, and stays at its old one only
// if a pair maps it to itself. An entry that is written but not read is dropped, and the rest
// stay. With the single pair 7 to 2, a channel at 2, 4, 7 loses its old entry 2, keeps 4, and
// shows the value of 7 at 2.
void Remap(MorphChannel& c, Renumbering const& r) {
  struct Entry {
    int index;
    float value;
  };
  int const len = Length(c);
  TAry<Entry> out;
  out.AbsReserve(len);
  for (int j = 0; j < len; ++j) {
    int const i = c.indices.data[j];
    float const v = c.values.data[j];
    aryptr<Renumbering::Pair const> const reads = r.Reading(i);
    if (reads.count != 0) {
      for (Renumbering::Pair const& p : reads) out.Add(Entry{p.to, v});
    } else if (!r.Written(i)) {
      out.Add(Entry{i, v});
    }
  }
  // New indices can come out in any order, while Find, Cut and Insert search by bisection and need
  // them ascending. Stability keeps entries with equal indices in the order they were read.
  std::stable_sort(out.begin(), out.end(),
                   [](Entry const& a, Entry const& b) { return a.index < b.index; });
  // Two pairs writing one index (not a renumbering a mesh makes): the last one read wins.
  int n = 0;
  for (int k = 0; k < out.count; ++k) {
    // Stepping back lets the later entry overwrite the earlier one with the same index. As n never
    // passes k, compacting in place loses nothing unread.
    if (n > 0 && out.data[n - 1].index == out.data[k].index) --n;
    out.data[n++] = out.data[k];
  }
  c.indices.SetSize(n);
  c.values.SetSize(n);
  for (int k = 0; k < n; ++k) {
    c.indices.data[k] = out.data[k].index;
    c.values.data[k] = out.data[k].value;
  }
}

// Follows the same move, drop or keep rule as for channels, but without sorting or merging: a
// vertex may own several entries here, and all of them are carried over in list order.
void Remap(MorphVertexList& l, Renumbering const& r) {
  TAry<MorphVertexEntry> out;
  out.AbsReserve(l.entries.count);
  for (MorphVertexEntry const& e : l.entries) {
    aryptr<Renumbering::Pair const> const reads = r.Reading(e.vertex);
    if (reads.count != 0) {
      for (Renumbering::Pair const& p : reads) {
        MorphVertexEntry moved = e;
        moved.vertex = p.to;
        out.Add(moved);
      }
    } else if (!r.Written(e.vertex)) {
      out.Add(e);
    }
  }
  l.entries.Swap(out);
}

void Duplicate(MorphChannel& c, int first, aryptr<int> sources) {
  for (int i = 0; i < sources.count; ++i) {
    // Looked up afresh for each source, because the Insert before it may have shifted positions. A
    // source without an entry adds nothing.
    int const at = Find(c, sources.data[i]);
    if (at >= 0) Insert(c, first + i, c.values.data[at]);
  }
}

void Duplicate(MorphVertexList& l, int first, aryptr<int> sources) {
  for (int i = 0; i < sources.count; ++i) {
    int const s = sources.data[i];
    // The count is fixed before the loop so that copies appended below are not visited themselves;
    // with s equal to first + i the loop would otherwise never end.
    int const n = l.entries.count;
    for (int k = 0; k < n; ++k) {
      if (l.entries.data[k].vertex != s) continue;
      // Copied to a local before Add, which may move the array's storage.
      MorphVertexEntry copy = l.entries.data[k];
      copy.vertex = first + i;
      l.entries.Add(copy);
    }
  }
}

}  // namespace

// ---- MorphTargetAgg.

MorphTargetAgg::MorphTargetAgg() : m_refs(0) {}

MorphTargetAgg::~MorphTargetAgg() = default;

int MorphTargetAgg::GetAggID() {
  // Registered on the first call only; later calls return the same id.
  static int const id = DuTrans::RegisterAgg();
  return id;
}

void MorphTargetAgg::AddRef() { ++m_refs; }

void MorphTargetAgg::Release() {
  // The count starts at 0, so the object lives until the Release that matches the first AddRef,
  // and must not be touched after that.
  if (--m_refs <= 0) delete this;
}

void MorphTargetAgg::RemapVertProps(aryptr<DuVert*> const& vertices, aryptr<int> const& oldIndices,
                                    ObjActionRecorder*) {
  Renumbering const r(vertices, oldIndices);
  if (r.Empty()) return;
  for (MorphChannel& c : channels)
    if (c.kind == kMorphPerVertex) Remap(c, r);
  for (MorphVertexList& l : vertexLists) Remap(l, r);
}

// Vertex lists refer to vertices only, so a face renumbering passes them by.
void MorphTargetAgg::RemapFaceProps(aryptr<DuFace*> const& faces, aryptr<int> const& oldIndices,
                                    ObjActionRecorder*) {
  Renumbering const r(faces, oldIndices);
  if (r.Empty()) return;
  for (MorphChannel& c : channels)
    if (c.kind == kMorphPerFace) Remap(c, r);
}

// Entries are sparse, so a larger n needs no work: only those at or beyond n are removed, and the
// survivors keep their order.
void MorphTargetAgg::SetNumVertProps(int n, bool, ObjActionRecorder*) {
  for (MorphChannel& c : channels)
    if (c.kind == kMorphPerVertex) Cut(c, n);
  for (MorphVertexList& l : vertexLists) {
    int keep = 0;
    for (int k = 0; k < l.entries.count; ++k)
      if (l.entries.data[k].vertex < n) l.entries.data[keep++] = l.entries.data[k];
    l.entries.SetSize(keep);
  }
}

void MorphTargetAgg::SetNumFaceProps(int n, bool, ObjActionRecorder*) {
  for (MorphChannel& c : channels)
    if (c.kind == kMorphPerFace) Cut(c, n);
}

// The copy of sources[i] lands at first + i, in per-vertex channels and vertex lists alike.
void MorphTargetAgg::DupVertPropsAt(int first, aryptr<int> const& sources, ObjActionRecorder*) {
  if (first < 0) return;
  for (MorphChannel& c : channels)
    if (c.kind == kMorphPerVertex) Duplicate(c, first, sources);
  for (MorphVertexList& l : vertexLists) Duplicate(l, first, sources);
}

void MorphTargetAgg::DupFacePropsAt(int first, aryptr<int> const& sources, ObjActionRecorder*) {
  if (first < 0) return;
  for (MorphChannel& c : channels)
    if (c.kind == kMorphPerFace) Duplicate(c, first, sources);
}

void MorphTargetAgg::DupVertProps(aryptr<int> const& sources, ObjActionRecorder* rec) {
  // Copies start just past the highest vertex index that any channel or list holds: with 11 as the
  // highest, they go to 12, 13 and on. Channels ascend, so their last entry is enough, while
  // vertex lists have no fixed order and are scanned whole. Starting at -1 makes the first slot 0
  // when there are no entries.
  int last = -1;
  for (MorphChannel const& c : channels)
    if (c.kind == kMorphPerVertex && Length(c) > 0)
      last = std::max(last, c.indices.data[Length(c) - 1]);
  for (MorphVertexList const& l : vertexLists)
    for (MorphVertexEntry const& e : l.entries) last = std::max(last, e.vertex);
  DupVertPropsAt(last + 1, sources, rec);
}

void MorphTargetAgg::DupFaceProps(aryptr<int> const& sources, ObjActionRecorder* rec) {
  int last = -1;
  for (MorphChannel const& c : channels)
    if (c.kind == kMorphPerFace && Length(c) > 0)
      last = std::max(last, c.indices.data[Length(c) - 1]);
  DupFacePropsAt(last + 1, sources, rec);
}

// ---- Blending.

void RelativeMorphTarget::AddWeighed(TAry<FVector>& coords, float w) const {
  if (w == 0.0f) return;
  // With no indices given, offset i belongs to vertex i. Otherwise the two arrays run in parallel,
  // the longer one's tail is ignored, and an index outside coords is skipped.
  bool const byIndex = indices.count != 0;
  for (int i = 0; i < offsets.count; ++i) {
    if (byIndex && i >= indices.count) break;
    int const v = byIndex ? indices.data[i] : i;
    if (!InRange(v, coords.count)) continue;
    FVector const& d = offsets.data[i];
    if (w == 1.0f) {
      coords.data[v] += d;
    } else {
      coords.data[v] += FVector(w * d.x, w * d.y, w * d.z);
    }
  }
}

namespace {

void AddRelatives(AbsoluteMorphTarget const& t, TAry<FVector>& coords, float w) {
  int const n = t.relatives.count < t.weights.count ? t.relatives.count : t.weights.count;
  // Weights multiply down the chain: a target blended at 0.5 with a relative weighted 0.4 applies
  // that relative's offsets at 0.2.
  for (int j = 0; j < n; ++j) t.relatives.data[j].AddWeighed(coords, w * t.weights.data[j]);
}

}  // namespace

void AbsoluteMorphTarget::GenerateWeighed(TAry<FVector>& coords, float w) const {
  // Replaces whatever coords held and gives it the size of positions, unlike AddWeighed, which
  // adds to existing entries and never resizes.
  coords = positions;
  // Floats next to 1 lie further away than 1e-9, so only a weight of exactly 1 skips the scaling.
  // The negated form sends a NaN weight through it.
  if (!(std::fabs(w - 1.0f) <= 1e-9))
    for (FVector& p : coords) p = FVector(p.x * w, p.y * w, p.z * w);
  AddRelatives(*this, coords, w);
}

void AbsoluteMorphTarget::AddWeighed(TAry<FVector>& coords, float w) const {
  int const n = coords.count < positions.count ? coords.count : positions.count;
  for (int i = 0; i < n; ++i) {
    FVector const& p = positions.data[i];
    coords.data[i] += FVector(w * p.x, w * p.y, w * p.z);
  }
  AddRelatives(*this, coords, w);
}

// Blends the targets with their weights divided by the weight sum: 1 and 3 give s = 4 and k =
// 0.25, so the targets count 0.25 and 0.75. A target without a weight, or a weight without a
// target, is ignored.
void MorphTargetSet::GenerateCoords(TAry<FVector>& coords) const {
  int const n = targets.count < weights.count ? targets.count : weights.count;
  float s = 0.0f;
  bool any = false;
  for (int j = 0; j < n; ++j) {
    s += weights.data[j];
    any = any || weights.data[j] != 0.0f;
  }
  // Tracked apart from the sum so that all-zero weights leave coords untouched, while weights that
  // cancel, such as 1 and -1, reach the exception below.
  if (!any) return;
  float const k = 1.0f / s;
  // Thrown before the first write, so coords still holds its old contents.
  if (!std::isfinite(k)) throw ErrorX("MorphTargetSet::GenerateCoords: the weights sum to zero");
  bool written = false;
  for (int j = 0; j < n; ++j) {
    float const w = weights.data[j];
    if (w == 0.0f) continue;
    // The first target with a nonzero weight fills coords and fixes its size; the later ones add
    // onto that, over the common length only.
    if (!written) {
      targets.data[j].GenerateWeighed(coords, k * w);
      written = true;
    } else {
      targets.data[j].AddWeighed(coords, k * w);
    }
  }
}

}  // namespace orv
