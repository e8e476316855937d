// Morph targets: MorphTargetAgg, the aggregate that keeps per-vertex and per-face morph channels
// and vertex lists in step with the edits of its mesh, and the blending of weighted targets into
// vertex coordinates (RelativeMorphTarget, AbsoluteMorphTarget, MorphTargetSet).
//
//   orv::MorphTargetAgg* morph = new orv::MorphTargetAgg;    // count 0; the host fills it
//   orv::MorphChannel& c = *morph->channels.AddNew();
//   c.kind = orv::kMorphPerVertex;
//   c.indices.Add(4);                                          // ascending vertex indices
//   c.values.Add(0.5f);
//   mesh.SetAgg(orv::MorphTargetAgg::GetAggID(), morph);       // the mesh holds it now
//
//   orv::MorphTargetSet set;                                   // targets and their weights
//   set.GenerateCoords(mesh.coords);                           // blended positions
//
// The meaning of the channel values and of the data bytes of the vertex-list elements is the
// host's; the library only keeps them attached to the right indices. A channel is a sparse image
// of a property array: its indices ascend, each at most once, and the edits keep it so.
#ifndef ORV_MESH_MORPH_H
#define ORV_MESH_MORPH_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutrans.h>

namespace orv {

// Kinds of morph channels.
enum MorphChannelKind : int {
  kMorphPerFace = 0,    // indices are face indices
  kMorphPerVertex = 1,  // indices are vertex indices
};

// Values attached to ascending face or vertex indices.
struct ORV_API MorphChannel {
  int kind = kMorphPerFace;  // a MorphChannelKind; channels of other kinds are left alone
  int reserved = 0;          // not used by the library
  TAry<float> values;        // parallel to indices
  TAry<int> indices;         // ascending
};

// One 16-byte element of a vertex list: a vertex index and 12 bytes the library copies.
struct MorphVertexEntry {
  int vertex;
  unsigned char data[12];
};
static_assert(sizeof(MorphVertexEntry) == 16, "vertex-list elements are 16 bytes");

// Elements in the host's order, several per vertex allowed.
struct ORV_API MorphVertexList {
  int reserved = 0;  // not used by the library
  TAry<MorphVertexEntry> entries;
};

// The morph aggregate. Its construction and contents belong to the host; the library keeps them
// in step with the mesh's property edits as the property arrays are kept. Not copied with the
// mesh, and appends leave it as it is.
class ORV_API MorphTargetAgg : public DuTransAgg {
 public:
  TAry<MorphChannel> channels;
  TAry<MorphVertexList> vertexLists;

  // Count 0, no channels or lists.
  MorphTargetAgg();
  MorphTargetAgg(MorphTargetAgg const&) = delete;
  MorphTargetAgg& operator=(MorphTargetAgg const&) = delete;

  // The class's aggregate id (DuTrans::RegisterAgg on the first call).
  static int GetAggID();

  void AddRef() override;
  void Release() override;
  // After a renumbering (vertices[i] now has the index that was oldIndices[i]), as the property
  // arrays are remapped: an entry at an old index moves to the new index of every pair that
  // reads it; an entry at an index that some pair writes but none reads is dropped (its slot was
  // overwritten); every other entry stays. Each per-vertex channel is then sorted again. In the
  // vertex lists each element is renumbered the same way, keeping its place.
  void RemapVertProps(aryptr<DuVert*> const& vertices, aryptr<int> const& oldIndices,
                      ObjActionRecorder* rec) override;
  // The same for the per-face channels.
  void RemapFaceProps(aryptr<DuFace*> const& faces, aryptr<int> const& oldIndices,
                      ObjActionRecorder* rec) override;
  // Per-vertex channels lose their entries of index n or more (found by bisection); vertex lists
  // lose their elements of vertex index n or more, the others keeping their order.
  void SetNumVertProps(int n, bool init, ObjActionRecorder* rec) override;
  // The per-face channels are cut the same way.
  void SetNumFaceProps(int n, bool init, ObjActionRecorder* rec) override;
  // For each i, the new vertex first + i gets the data of vertex sources[i]: every per-vertex
  // channel holding sources[i] gains the entry (first + i, its value), and every vertex list a
  // copy of each element of sources[i] with the vertex index first + i.
  void DupVertPropsAt(int first, aryptr<int> const& sources, ObjActionRecorder* rec) override;
  // The same for the per-face channels.
  void DupFacePropsAt(int first, aryptr<int> const& sources, ObjActionRecorder* rec) override;
  // Without the index of the new entries: as DupVertPropsAt with first one past the largest
  // vertex index the channels and lists hold.
  void DupVertProps(aryptr<int> const& sources, ObjActionRecorder* rec) override;
  // The same for faces.
  void DupFaceProps(aryptr<int> const& sources, ObjActionRecorder* rec) override;

 protected:
  ~MorphTargetAgg() override;

 private:
  int m_refs;
};

// Offsets to add to vertex positions: offset i belongs to vertex i when indices is empty, else
// to vertex indices[i].
struct ORV_API RelativeMorphTarget {
  TAry<FVector> offsets;
  int reserved = 0;  // not used by the library
  TAry<int> indices;

  // Nothing when w is 0; otherwise coords[v] += w * offsets[i] for every offset (without the
  // multiplication when w is exactly 1). Offsets whose vertex lies outside coords, and offsets
  // past the end of a non-empty indices, are skipped.
  void AddWeighed(TAry<FVector>& coords, float w) const;
};

// Absolute positions, with relative targets on top of them.
struct ORV_API AbsoluteMorphTarget {
  TAry<FVector> positions;
  int reserved = 0;  // not used by the library
  TAry<RelativeMorphTarget> relatives;
  TAry<float> weights;  // one per relative target (a missing weight counts as 0)

  // coords becomes a copy of positions, each component multiplied by w unless |w - 1| <= 1e-9;
  // then every relative target j adds itself with AddWeighed(coords, w * weights[j]).
  void GenerateWeighed(TAry<FVector>& coords, float w) const;
  // coords[i] += w * positions[i] for every i below both lengths; then the relative targets as
  // above.
  void AddWeighed(TAry<FVector>& coords, float w) const;
};

// Weighted absolute targets.
struct ORV_API MorphTargetSet {
  TAry<AbsoluteMorphTarget> targets;
  TAry<float> weights;  // one per target (a missing weight counts as 0)

  // The normalised blend: with k = 1 / (the sum of the weights), in floats, the first target
  // with a non-zero weight w writes coords (GenerateWeighed(coords, k * w)) and every later one
  // adds itself (AddWeighed(coords, k * w)). With no non-zero weight coords is not touched.
  // Throws ErrorX "MorphTargetSet::GenerateCoords: the weights sum to zero" (coords untouched)
  // when 1 / sum is not finite, as for the weights (1, -1).
  void GenerateCoords(TAry<FVector>& coords) const;
};

}  // namespace orv

#endif  // ORV_MESH_MORPH_H
